#include "platform/qt/qt_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMessageBox>
#include <QStringList>
#include <QTranslator>
#include <clocale>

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

// The file dialogs' list with its sizes and dates in the default locale's
// form and without diacritics; the file system model itself formats them in
// the desktop's locale ("5 bytes", "21 Dec 2026").
class FileColumns : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || files == nullptr) return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    const QLocale locale;
    switch (index.column()) {
      case kSizeColumn:
        if (files->isDir(source)) return QString();
        if (files->size(source) < 1024) return QStringLiteral("%1 octeti").arg(files->size(source));
        return locale.formattedDataSize(files->size(source), 1, QLocale::DataSizeTraditionalFormat);
      case kDateColumn:
        return locale.toString(files->lastModified(source), QLocale::ShortFormat);
    }
    return QIdentityProxyModel::data(index, role);
  }

 private:
  // The columns of QFileSystemModel: name, size, type, date modified.
  static constexpr int kSizeColumn = 1;
  static constexpr int kDateColumn = 3;
};

class QtDialogs : public Dialogs {
 public:
  QtDialogs() {
    // QApplication took the C library's conventions from the user's locale;
    // a Romanian one reads "12.50" as 12 and prints a decimal comma.
    std::setlocale(LC_NUMERIC, "C");
    // Qt's own texts in the file dialogs and on the standard buttons come
    // from our catalogue; the locale names the file types in Romanian too.
    QLocale::setDefault(QLocale(QLocale::Romanian, QLocale::Romania));
    if (translator_.load(QStringLiteral(":/translations/qtbase_ro.qm"))) {
      QCoreApplication::installTranslator(&translator_);
      // Delivered later, the change of language would reach a file dialog
      // while it shows and set its labels back to Qt's own.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    }
  }

  ~QtDialogs() override {
    set_busy(false);
    QCoreApplication::removeTranslator(&translator_);
    QLocale::setDefault(previous_locale_);
  }

  QtDialogs(const QtDialogs&) = delete;
  QtDialogs& operator=(const QtDialogs&) = delete;

  // The program has no window of its own to put the caption on: every box
  // and dialog carries its own title and stands alone on the desktop, so
  // that nothing but it shows while it waits for the user.
  void set_caption(const std::string&) override {}

  void message_box(const std::string& text, Icon icon, const std::string& title) override {
    set_busy(false);
    // Messages break their lines with CR LF; a label shows a CR as a glyph.
    QString shown = to_qt(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(qt_icon(icon), to_qt(title), shown, QMessageBox::Ok);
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

  void set_busy(bool busy) override {
    if (busy == busy_) return;
    // Override cursors stack; the flag keeps exactly one of ours set.
    if (busy) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
      QApplication::restoreOverrideCursor();
    }
    busy_ = busy;
  }

 private:
  std::string run_file_dialog(const FileDialogRequest& request, QFileDialog::AcceptMode mode) {
    set_busy(false);
    QFileDialog dialog(nullptr, to_qt(request.title));
    // The native dialogs ignore the label texts, which the run relies on.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new FileColumns(&dialog));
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

  const QLocale previous_locale_;
  QTranslator translator_;
  bool busy_ = false;
};

}  // namespace

std::unique_ptr<Dialogs> new_qt_dialogs() { return std::make_unique<QtDialogs>(); }

}  // namespace tallevo
