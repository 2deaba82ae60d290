#include "platform/qt/qt_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>
#include <QWidget>

namespace tallevo {
namespace {

QString to_qt(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string from_qt(const QString& text) { return text.toUtf8().toStdString(); }

QMessageBox::Icon qt_icon(Icon icon) {
  switch (icon) {
    case Icon::kInformation:
      return QMessageBox::Information;
    case Icon::kWarning:
      return QMessageBox::Warning;
    case Icon::kStop:
      return QMessageBox::Critical;
  }
  return QMessageBox::NoIcon;
}

class QtDialogs : public Dialogs {
 public:
  void set_caption(const std::string& caption) override {
    window_.setWindowTitle(to_qt(caption));
    window_.show();
  }

  void message_box(const std::string& text, Icon icon, const std::string& title) override {
    // Messages break their lines with CR LF; a label shows a CR as a glyph.
    QString shown = to_qt(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(qt_icon(icon), to_qt(title), shown, QMessageBox::Ok, &window_);
    // File names may hold "<" or "&"; they must not be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
  }

  std::string open_file(const FileDialogRequest& request) override {
    return run_file_dialog(request, QFileDialog::AcceptOpen);
  }

  std::string save_file(const FileDialogRequest& request) override {
    return run_file_dialog(request, QFileDialog::AcceptSave);
  }

 private:
  std::string run_file_dialog(const FileDialogRequest& request, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(&window_, to_qt(request.title));
    // The native dialogs ignore the label texts, which the run relies on.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    if (mode == QFileDialog::AcceptOpen) {
      dialog.setFileMode(QFileDialog::ExistingFile);
    } else {
      dialog.setFileMode(QFileDialog::AnyFile);
      // Files that the run writes replace older ones without a question.
      dialog.setOption(QFileDialog::DontConfirmOverwrite);
      dialog.setDefaultSuffix(to_qt(request.extension));
      if (!request.default_path.empty()) dialog.selectFile(to_qt(request.default_path));
    }
    dialog.setNameFilter(QStringLiteral("*.") + to_qt(request.extension));
    dialog.setLabelText(QFileDialog::FileName, to_qt(request.label));
    dialog.setLabelText(QFileDialog::Accept, to_qt(request.button));
    if (dialog.exec() != QDialog::Accepted) return "";
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? "" : from_qt(chosen.front());
  }

  QWidget window_;
};

}  // namespace

std::unique_ptr<Dialogs> new_qt_dialogs() { return std::make_unique<QtDialogs>(); }

}  // namespace tallevo
