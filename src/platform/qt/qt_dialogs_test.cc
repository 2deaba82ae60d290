/*
 * Checks the Qt dialogs by opening real ones on Qt's offscreen platform and answering them from
 * timer callbacks. A call such as open_file blocks in the dialog's own event loop, so each test
 * first arms when_modal, then makes the call; the callback runs inside that loop, copies what it
 * sees into the test's locals and closes the dialog. The expectations on those locals follow once
 * the call has returned. All tests share one QApplication, so whatever they change process-wide
 * (translators, override cursor, numeric locale) has to be put back before the next test.
 */
#include "platform/qt/qt_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <QWindow>
#include <clocale>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "platform/testing/test_env.h"

namespace tallevo {
namespace {

// Drives the real widgets under the offscreen platform: each test arms a
// timer that waits for the modal dialog, inspects it and closes it the way a
// user would.
class QtDialogsTest : public ::testing::Test {
 protected:
  // One application serves the whole suite, since new_qt_dialogs() requires one to exist. The
  // platform is chosen while QApplication is constructed, so the variable has to be set first; set
  // later, it would have no effect.
  static void SetUpTestSuite() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  // Ends the application while the test program is still running, rather than leaving it to the
  // destruction of static objects, when things that Qt uses may already be gone.
  static void TearDownTestSuite() { app_.reset(); }

  // Calls `act` with the active modal widget as soon as there is one.
  static void when_modal(std::function<void(QWidget*)> act, int tries_left = 500) {
    // Returns at once; the timer fires only when an event loop runs, which is the one inside the
    // blocking call that follows. With 500 tries left it looks up to 501 times, 10 ms apart, so it
    // gives up after some five seconds. `act` is copied from timer to timer, but locals it
    // captured by reference must live until the dialog closes.
    QTimer::singleShot(10, [act, tries_left] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        act(modal);
      } else if (tries_left > 0) {
        when_modal(act, tries_left - 1);
      } else {
        ADD_FAILURE() << "no modal dialog appeared";
      }
    });
  }

  // The caption must match exactly, including any "&" that marks a shortcut letter. Null when no
  // button has it, which the caller has to check.
  static QPushButton* button_captioned(QWidget* dialog, const QString& caption) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
      if (b->text() == caption) return b;
    }
    return nullptr;
  }

  // A widget counts as visible only while its parents are shown too, so this has to be asked
  // before the dialog closes.
  static QLabel* visible_label(QWidget* dialog, const QString& text) {
    for (QLabel* l : dialog->findChildren<QLabel*>()) {
      if (l->text() == text && l->isVisible()) return l;
    }
    return nullptr;
  }

  // As a user would: goes to `folder`, types `name` into the file-name box
  // and presses the button "Alege". (Typing a whole path instead makes the
  // dialog's completion select every folder on the way.)
  static void choose(QWidget* modal, const std::string& folder, const QString& name_typed) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr) {
      ADD_FAILURE() << "not a file dialog";
      // Each failure path closes the dialog as well. Left open, it would keep the test waiting
      // inside open_file or save_file, which return only when the dialog ends.
      static_cast<QDialog*>(modal)->reject();
      return;
    }
    // The typed name is relative, so the folder has to be set before the button is pressed.
    dialog->setDirectory(QString::fromStdString(folder));
    // The box is found by the object name that Qt's own dialog gives it; a native dialog would
    // have no such child widget.
    QLineEdit* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    QPushButton* accept = button_captioned(dialog, "Alege");
    if (name == nullptr || accept == nullptr) {
      ADD_FAILURE() << "file-name box or button \"Alege\" not found";
      dialog->reject();
      return;
    }
    // A save dialog opened with a default path may already have a name in the box, and typed keys
    // are added to what is there: "tabel.dbf" could otherwise become "tabel.dbftabel.dbf".
    name->clear();
    QTest::keyClicks(name, name_typed);
    // The completer's popup would take a mouse click on the button for
    // itself, so the button is pressed the way the keyboard presses it.
    accept->click();
    // click() handles the press before it returns, so a dialog that took the name is already
    // hidden here. One still visible refused it, and is rejected so that the waiting call can
    // return.
    if (dialog->isVisible()) {
      ADD_FAILURE() << "the dialog did not accept " << name_typed.toStdString();
      dialog->reject();
    }
  }

  // QApplication takes argc by reference and goes on using both it and argv, so they are static
  // and outlive it. As usual for argv, a null pointer ends the array.
  static inline int argc_ = 1;
  static inline char name_[] = "platform_qt_test";
  static inline char* argv_[] = {name_, nullptr};
  static inline std::unique_ptr<QApplication> app_;
};

TEST_F(QtDialogsTest, OpenDialogShowsItsTextsAndGivesTheTypedFile) {
  testing::ScratchDir dir;
  std::string file = dir.write("FACTURI.xml", "<Facturi/>");
  auto dialogs = new_qt_dialogs();
  QString title, filter;
  bool label_shown = false;
  when_modal([&](QWidget* modal) {
    title = modal->windowTitle();
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) filter = dialog->selectedNameFilter();
    // Looked up before choose(), which closes the dialog and thereby hides the label.
    label_shown = visible_label(modal, "Facturi SAGA") != nullptr;
    choose(modal, dir.path(), "FACTURI.xml");
  });
  // The request's texts are, in order: extension, label beside the file-name box, caption of the
  // accept button, window title and default path. The extension "xml" becomes the filter "*.xml".
  std::string chosen =
      dialogs->open_file({"xml", "Facturi SAGA", "Alege",
                          "Alege fisierul xml cu exportul de facturi in format SAGA", ""});
  EXPECT_EQ(chosen, file);
  EXPECT_EQ(title.toStdString(), "Alege fisierul xml cu exportul de facturi in format SAGA");
  EXPECT_EQ(filter.toStdString(), "*.xml");
  EXPECT_TRUE(label_shown);
}

TEST_F(QtDialogsTest, CancelledOpenDialogGivesEmptyText) {
  auto dialogs = new_qt_dialogs();
  when_modal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
  EXPECT_EQ(dialogs->open_file({"xlsx", "Facturi excel", "Alege", "t", ""}), "");
}

TEST_F(QtDialogsTest, SaveDialogReplacesAnExistingFileWithoutAQuestion) {
  testing::ScratchDir dir;
  std::string existing = dir.write("tabel.dbf", "old");
  auto dialogs = new_qt_dialogs();
  int modal_boxes = 0;
  when_modal([&](QWidget* modal) {
    choose(modal, dir.path(), "tabel.dbf");
    // An overwrite question would be a second modal dialog now.
    if (QApplication::activeModalWidget() != nullptr &&
        QApplication::activeModalWidget() != modal) {
      ++modal_boxes;
      static_cast<QDialog*>(QApplication::activeModalWidget())->reject();
    }
  });
  EXPECT_EQ(dialogs->save_file({"dbf", "Tabel", "Alege", "Salveaza", existing}), existing);
  EXPECT_EQ(modal_boxes, 0);

  // A name typed without an extension gets the request's as its suffix: "nou" comes back as
  // "nou.dbf". The file need not exist, since a save dialog accepts any file name.
  when_modal([&](QWidget* modal) { choose(modal, dir.path(), "nou"); });
  EXPECT_EQ(dialogs->save_file({"dbf", "Tabel", "Alege", "Salveaza", ""}), dir.file("nou.dbf"));
}

TEST_F(QtDialogsTest, MessageBoxShowsTextTitleAndIcon) {
  // The second row carries the special cases: CR LF must arrive as a single LF, while "<b>" and
  // "&" must stay as they are because the box shows plain text.
  struct Row {
    Icon icon;
    QMessageBox::Icon shown;
    std::string text;
    QString expected_text;
  } rows[] = {
      {Icon::kWarning, QMessageBox::Warning, "Fisierul trebuie sa fie de tip xml!",
       "Fisierul trebuie sa fie de tip xml!"},
      {Icon::kInformation, QMessageBox::Information, "S-a salvat fisierul /a/<b>&c.xlsx\r\nLansati",
       "S-a salvat fisierul /a/<b>&c.xlsx\nLansati"},
      {Icon::kStop, QMessageBox::Critical, "Nimic de importat", "Nimic de importat"},
  };
  auto dialogs = new_qt_dialogs();
  for (const Row& row : rows) {
    QString text, title;
    // The starting values differ from what any row expects, so a callback that never filled them
    // in cannot pass for a correct box.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    when_modal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (box == nullptr) {
        ADD_FAILURE() << "not a message box";
        static_cast<QDialog*>(modal)->reject();
        return;
      }
      text = box->text();
      title = box->windowTitle();
      icon = box->icon();
      format = box->textFormat();
      EXPECT_EQ(box->buttons().size(), 1);
      box->button(QMessageBox::Ok)->click();
    });
    dialogs->message_box(row.text, row.icon, "Tallevo");
    EXPECT_EQ(text, row.expected_text) << row.text;
    EXPECT_EQ(title.toStdString(), "Tallevo") << row.text;
    EXPECT_EQ(icon, row.shown) << row.text;
    EXPECT_EQ(format, Qt::PlainText) << row.text;
  }
}

// Installed before the dialogs' catalogue, Qt asks it only for the texts
// that the catalogue lacks; it notes them and lets them through.
class MissedTexts : public QTranslator {
 public:
  // A null string means "not found", upon which Qt asks the next translator and in the end falls
  // back on the source text. Translators installed later are asked first.
  QString translate(const char* context, const char* source, const char* disambiguation,
                    int) const override {
    // Key names only spell out shortcuts; no dialog shows one.
    if (QByteArray(context) != "QShortcut") {
      missed.insert(QStringLiteral("%1: %2 (%3)").arg(context, source, disambiguation));
    }
    return QString();
  }
  // With no catalogue loaded, the base class would report this translator as empty, although it
  // does answer through translate().
  bool isEmpty() const override { return false; }

  // Mutable because translate() is const. The set keeps a text that Qt asks for repeatedly as one
  // entry, so it is reported once.
  mutable std::set<QString> missed;
};

TEST_F(QtDialogsTest, QtsOwnTextsInTheDialogsAreRomanian) {
  testing::ScratchDir dir;
  dir.write("FACTURI.xml", "<Facturi/>");
  // The two sizes take different paths in the size column: 10 bytes is below 1024 and is shown as
  // "10 octeti", while 3000 / 1024 = 2.93 is shown with one decimal and a Romanian comma, "2,9
  // kB".
  dir.write("MARE.xml", std::string(3000, ' '));
  MissedTexts missed;
  QCoreApplication::installTranslator(&missed);
  auto dialogs = new_qt_dialogs();
  missed.missed.clear();  // asked when `missed` arrived, before the catalogue

  QString look_in, files_of_type, cancel;
  QStringList columns, rows;
  when_modal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(QString::fromStdString(dir.path()));
    dialog->setViewMode(QFileDialog::Detail);
    look_in = dialog->findChild<QLabel*>("lookInLabel")->text();
    files_of_type = dialog->findChild<QLabel*>("fileTypeLabel")->text();
    cancel = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->text();
    auto* tree = dialog->findChild<QTreeView*>("treeView");
    // This is the proxy over the file system model, so the cells read below hold the sizes and
    // dates as the user sees them.
    QAbstractItemModel* model = tree->model();
    for (int c = 0; c < model->columnCount(); ++c) {
      columns << model->headerData(c, Qt::Horizontal).toString();
    }
    // The folder's listing arrives from a worker thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->rowCount(tree->rootIndex()) == 2; }));
    for (int r = 0; r < model->rowCount(tree->rootIndex()); ++r) {
      QStringList cells;
      for (int c = 0; c < model->columnCount(); ++c) {
        cells << model->index(r, c, tree->rootIndex()).data().toString();
      }
      rows << cells.join("|");
    }
    dialog->reject();
  });
  EXPECT_EQ(dialogs->open_file({"xml", "Facturi SAGA", "Alege", "t", ""}), "");
  EXPECT_EQ(look_in.toStdString(), "Cauta in:");
  EXPECT_EQ(files_of_type.toStdString(), "Fisiere de tipul:");
  EXPECT_EQ(cancel.toStdString(), "Renunta");
  EXPECT_EQ(columns.join("|").toStdString(), "Nume|Marime|Tip|Data modificarii");
  ASSERT_EQ(rows.size(), 2);
  // The date is the last column, hence the anchor at the end of the joined row; "|21.12.2026
  // 03:02" would match.
  const QRegularExpression date(R"(\|\d\d\.\d\d\.\d{4} \d\d:\d\d$)");
  EXPECT_TRUE(rows[0].startsWith("FACTURI.xml|10 octeti|Document XML|")) << rows[0].toStdString();
  EXPECT_TRUE(rows[1].startsWith("MARE.xml|2,9 kB|Document XML|")) << rows[1].toStdString();
  for (const QString& row : rows) EXPECT_TRUE(date.match(row).hasMatch()) << row.toStdString();

  // The save dialog is opened so that the texts it asks for pass through `missed` too; its empty
  // result only confirms the cancellation.
  when_modal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
  EXPECT_EQ(dialogs->save_file({"dbf", "Tabel", "Alege", "t", ""}), "");

  QString ok;
  when_modal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    ok = box->button(QMessageBox::Ok)->text();
    box->button(QMessageBox::Ok)->click();
  });
  dialogs->message_box("Nimic de importat", Icon::kWarning, "Tallevo");
  EXPECT_EQ(ok.toStdString(), "OK");

  for (const QString& text : missed.missed)
    ADD_FAILURE() << "not translated: " << text.toStdString();

  // Without the dialogs, Qt speaks its own language again.
  dialogs.reset();
  QCoreApplication::removeTranslator(&missed);
  // With both translators removed, the source text comes back unchanged. The default locale is
  // also the one that was in force before the dialogs were made.
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString(), "Cancel");
  EXPECT_EQ(QLocale().language(), QLocale::system().language());
}

TEST_F(QtDialogsTest, BusyShowsTheWaitCursorUntilABoxOrADialogShows) {
  auto shape = [] {
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor == nullptr                   ? std::string("normal")
           : cursor->shape() == Qt::WaitCursor ? "wait"
                                               : "other";
  };
  auto dialogs = new_qt_dialogs();
  dialogs->set_busy(true);
  dialogs->set_busy(true);
  EXPECT_EQ(shape(), "wait");
  dialogs->set_busy(false);
  EXPECT_EQ(shape(), "normal") << "one set_busy(false) ends any number of set_busy(true)";

  std::string while_shown;
  when_modal([&](QWidget* modal) {
    // Read while the box is up, because the cursor must be normal during the wait and not merely
    // afterwards. Nor does the box bring the busy state back once closed, as the last check shows.
    while_shown = shape();
    static_cast<QDialog*>(modal)->reject();
  });
  dialogs->set_busy(true);
  dialogs->message_box("S-a salvat fisierul /a/facturi_mirun.xlsx", Icon::kInformation, "Tallevo");
  EXPECT_EQ(while_shown, "normal");
  EXPECT_EQ(shape(), "normal");

  while_shown.clear();
  when_modal([&](QWidget* modal) {
    while_shown = shape();
    static_cast<QDialog*>(modal)->reject();
  });
  dialogs->set_busy(true);
  EXPECT_EQ(dialogs->open_file({"xml", "Facturi SAGA", "Alege", "t", ""}), "");
  EXPECT_EQ(while_shown, "normal");

  // Destroyed while busy, the dialogs must take their override cursor with them; it belongs to the
  // application and would otherwise stay set.
  dialogs->set_busy(true);
  dialogs.reset();
  EXPECT_EQ(shape(), "normal");
}

TEST_F(QtDialogsTest, NumbersKeepTheirDecimalPointUnderARomanianDesktop) {
  // The Romanian locale, built into a folder of its own that the C library
  // is told to look in.
  testing::ScratchDir dir;
  const std::string build = "localedef -i ro_RO -f UTF-8 " + dir.file("ro_RO.UTF-8") + " 2>&1";
  ASSERT_EQ(setenv("LOCPATH", dir.path().c_str(), 1), 0);
  // What QApplication does when it starts on a Romanian desktop.
  const bool romanian =
      std::system(build.c_str()) == 0 && std::setlocale(LC_NUMERIC, "ro_RO.UTF-8") != nullptr;
  // LOCPATH is needed only until setlocale has loaded the locale. It is cleared before the
  // assertions, so that a failed one does not leave it set for later tests.
  unsetenv("LOCPATH");
  ASSERT_TRUE(romanian) << "localedef cannot build the Romanian locale: the Debian package "
                           "locales is missing (bash scripts/install-deps.sh --test installs it)";
  // Shows that the decimal comma is really in force, so that the point found afterwards must come
  // from creating the dialogs. Under the comma, strtod would stop at the "." and read "12.50" as
  // 12.
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  auto dialogs = new_qt_dialogs();
  EXPECT_STREQ(std::localeconv()->decimal_point, ".");
  EXPECT_EQ(std::strtod("12.50", nullptr), 12.5);
  std::setlocale(LC_NUMERIC, "C");
}

// The program has no window of its own: while each box and file dialog
// shows, it is the one visible window, with no parent behind it.
TEST_F(QtDialogsTest, EachBoxAndDialogIsTheOnlyWindowWhileItShows) {
  // The titles of the visible top-level windows.
  auto visible_windows = [] {
    std::vector<std::string> titles;
    for (QWindow* w : QGuiApplication::topLevelWindows())
      if (w->isVisible()) titles.push_back(w->title().toStdString());
    return titles;
  };
  using Titles = std::vector<std::string>;
  auto dialogs = new_qt_dialogs();
  dialogs->set_caption("Tallevo");
  // No window may exist yet, even after set_caption; one here would also spoil the counts below.
  EXPECT_EQ(visible_windows(), Titles{});
  const struct {
    const char* name;
    std::function<void()> show;
  } rows[] = {
      {"information box",
       [&] { dialogs->message_box("Pentru import", Icon::kInformation, "Tallevo"); }},
      {"warning box",
       [&] {
         dialogs->message_box("Fisierul trebuie sa fie de tip xml!", Icon::kWarning, "Tallevo");
       }},
      {"stop box", [&] { dialogs->message_box("Nimic de importat", Icon::kStop, "Eroare"); }},
      {"open dialog",
       [&] {
         (void)dialogs->open_file({"xml", "Facturi SAGA", "Alege", "Alege fisierul xml", ""});
       }},
      {"save dialog",
       [&] {
         (void)dialogs->save_file({"dbf", "Tabel", "Alege", "Salveaza", ""});
       }},
  };
  for (const auto& row : rows) {
    Titles shown;
    std::string title;
    QWidget* parent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    when_modal([&](QWidget* modal) {
      // Listed inside the callback, since show() returns only after the dialog has closed.
      shown = visible_windows();
      title = modal->windowTitle().toStdString();
      parent = modal->parentWidget();
      modality = modal->windowModality();
      static_cast<QDialog*>(modal)->reject();
    });
    row.show();
    // Compares the whole list, so a second visible window fails the row just as a wrong title
    // does.
    EXPECT_EQ(shown, Titles{title}) << row.name;
    EXPECT_EQ(parent, nullptr) << row.name;
    EXPECT_EQ(modality, Qt::ApplicationModal) << row.name;
    EXPECT_EQ(visible_windows(), Titles{}) << row.name << ", once closed";
  }
}

}  // namespace
}  // namespace tallevo
