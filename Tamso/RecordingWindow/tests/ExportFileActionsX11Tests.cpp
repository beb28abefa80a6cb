// Copying, saving and revealing real exports under the test command's X server: the clipboard
// is read back by another process, the file manager is a stand-in service on the private bus.
#include "Tamso/RecordingWindow/ExportFileActions.h"
#include "Tamso/RecordingWindow/tests/ExportFixtures.h"
#include "TamsoCore/tests/EventLoop.h"
#include "TamsoEncode/Support/UserTemporaryDirectory.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>

namespace tamso {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;
using tamso::testing::runEventLoopUntil;

// Reads the clipboard in `target` format from another process, serving it from this one's event
// loop meanwhile.
QString clipboardFromAnotherProcess(const QString& target) {
    QProcess xclip;
    xclip.start("xclip", {"-o", "-selection", "clipboard", "-t", target});
    // The result of the wait is ignored: if xclip is still running after 20 seconds, whatever it
    // has written so far is returned, so a timeout shows up as a mismatching string rather than as
    // a failed wait.
    runEventLoopUntil([&] { return xclip.state() == QProcess::NotRunning; }, 20000);
    return QString::fromUtf8(xclip.readAllStandardOutput()).trimmed();
}

class ExportFileActionsTest : public ::testing::Test {
protected:
    // Every test here needs the X server, for the clipboard or for dialogs, so a missing DISPLAY
    // skips each test instead of letting it fail.
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the test command's X server";
    }

    // One four-frame recording and its GIF export are rendered once for the whole suite. Tests
    // only read them, and a test that needs a missing file copies the Export value and changes its
    // url.
    static void SetUpTestSuite() {
        folder = new TemporaryDirectory;
        recording = new Recording(testing::exportFixtureRecording(*folder, 4));
        exported = new Export(testing::renderFixtureExport(*recording, ExportFormat::gif));
    }
    static void TearDownTestSuite() {
        // Deleted in reverse order of creation, so the export and the recording go before the
        // directory that holds their files.
        delete exported;
        delete recording;
        delete folder;
    }

    // Static because gtest builds a fresh fixture object for each test, and these must outlive
    // them all; they are null outside the suite.
    static inline TemporaryDirectory* folder = nullptr;
    static inline Recording* recording = nullptr;
    static inline Export* exported = nullptr;
};

// Staging twice into the same workspace must overwrite rather than add: one entry under "copied",
// with the export's name, its bytes and owner-only permissions. The clipboard must offer it both
// as a URI list and in the GNOME copied-files form.
TEST_F(ExportFileActionsTest, CopyingTwiceStagesOneFileThatTheClipboardPointsAt) {
    TemporaryDirectory workspace;
    ASSERT_TRUE(copyExportToPasteboard(*exported, workspace.path()));
    ASSERT_TRUE(copyExportToPasteboard(*exported, workspace.path()));

    const fs::path staged = workspace / "copied" / exported->url.filename().string();
    ASSERT_EQ(std::distance(fs::directory_iterator(workspace / "copied"), fs::directory_iterator()), 1);
    EXPECT_EQ(testing::fileContents(staged), testing::fileContents(exported->url));
    EXPECT_TRUE(isPrivateFolder(workspace / "copied"));
    EXPECT_EQ(fs::status(staged).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    const QString uris = clipboardFromAnotherProcess("text/uri-list");
    EXPECT_EQ(QUrl(uris).toLocalFile().toStdString(), staged.string());
    EXPECT_TRUE(clipboardFromAnotherProcess("x-special/gnome-copied-files").startsWith("copy\nfile://"));
}

TEST_F(ExportFileActionsTest, ANewExportOfTheSameNameReplacesTheStagedCopy) {
    TemporaryDirectory workspace;
    const fs::path older = workspace / "older" / exported->url.filename().string();
    fs::create_directories(older.parent_path());
    std::ofstream(older) << "an older export";
    // A file named like the export is staged first from another folder, so the second staging has
    // to replace a copy whose contents differ.
    ASSERT_TRUE(stagedCopy(older, workspace.path()));
    const std::optional<fs::path> staged = stagedCopy(exported->url, workspace.path());
    ASSERT_TRUE(staged);
    EXPECT_EQ(testing::fileContents(*staged), testing::fileContents(exported->url));
}

TEST_F(ExportFileActionsTest, AWorkspaceThatCannotBeWrittenFallsBackToTheExportItself) {
    TemporaryDirectory scratch;
    std::ofstream(scratch / "plain file") << "x";
    // A folder cannot be made inside a file, whoever runs the test.
    const fs::path unusable = scratch / "plain file" / "workspace";
    EXPECT_FALSE(stagedCopy(exported->url, unusable));

    // Copying still succeeds when nothing can be staged, and both the clipboard and the item
    // providers point at the export's own file.
    ASSERT_TRUE(copyExportToPasteboard(*exported, unusable));
    EXPECT_EQ(QUrl(clipboardFromAnotherProcess("text/uri-list")).toLocalFile().toStdString(), exported->url.string());

    const std::unique_ptr<QMimeData> items = exportItemProviders(*exported, unusable);
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->urls().value(0).toLocalFile().toStdString(), exported->url.string());
}

TEST_F(ExportFileActionsTest, MissingFilesOfferNothingToCopyAndAnEmptyDrag) {
    TemporaryDirectory workspace;
    Export gone = *exported;
    gone.url = workspace / "gone" / "Tamso-gone.gif";
    // A missing export yields no item providers at all, while the drag provider still returns an
    // object, only with no formats in it.
    EXPECT_EQ(exportItemProviders(gone, workspace / "also gone" / "x"), nullptr);
    const std::unique_ptr<QMimeData> drag = dragItemProvider(gone.url);
    ASSERT_NE(drag, nullptr);
    EXPECT_TRUE(drag->formats().isEmpty());
    EXPECT_EQ(dragItemProvider(exported->url)->urls().value(0).toLocalFile().toStdString(), exported->url.string());
}

// The message boxes that come up while it lives, each dismissed once seen: their text and, on a
// line of its own, their informative text.
class MessageBoxes {
public:
    MessageBoxes() {
        // Polling works even while a box blocks in its own exec(), because the timer also fires
        // inside that nested loop; done() closes the box and lets that call return.
        QObject::connect(&watcher_, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                    // One entry per box, so the size of shown counts the boxes.
                    shown += box->text() + "\n" + box->informativeText();
                    box->done(QMessageBox::Ok);
                }
        });
        watcher_.start(50);
    }
    QStringList shown;

private:
    QTimer watcher_;
};

// Only boxes that appear while action runs are counted: the watcher stops when boxes goes out of
// scope at the return.
int messageBoxesDuring(const std::function<void()>& action) {
    MessageBoxes boxes;
    action();
    return static_cast<int>(boxes.shown.size());
}

TEST_F(ExportFileActionsTest, SavingReplacesAFileAndAFailureShowsOneMessageBox) {
    TemporaryDirectory target;
    const fs::path destination = target / "mine.gif";
    std::ofstream(destination) << "an older file";

    // The dialog is never shown: the test sets its selection and hands in a result code as if the
    // user had answered it.
    QFileDialog panel;
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.selectFile(QString::fromStdString(destination.string()));
    saveExportCompletion(QDialog::Rejected, panel, *exported);
    EXPECT_EQ(testing::fileContents(destination), "an older file") << "cancelling changes nothing";
    EXPECT_EQ(messageBoxesDuring([&] { saveExportCompletion(QDialog::Accepted, panel, *exported); }), 0);
    EXPECT_EQ(testing::fileContents(destination), testing::fileContents(exported->url));
    // The user's file, not a working copy: the permissions of any new file, not the export's 0600.
    std::ofstream(target / "new file") << "x";
    EXPECT_EQ(fs::status(exported->url).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(destination).permissions(), fs::status(target / "new file").permissions());
    fs::remove(target / "new file");

    std::ofstream(target / "plain file") << "x";
    // A path that runs through a regular file cannot be written, so this save must fail with
    // exactly one message box.
    panel.selectFile(QString::fromStdString((target / "plain file" / "mine.gif").string()));
    EXPECT_EQ(messageBoxesDuring([&] { saveExportCompletion(QDialog::Accepted, panel, *exported); }), 1);

    // A copy that fails keeps the file it was to replace.
    Export gone = *exported;
    // The export's file does not exist, so the copy fails after a destination that already holds a
    // file has been chosen.
    gone.url = target / "gone.gif";
    std::ofstream(destination, std::ios::trunc) << "the user's file";
    panel.selectFile(QString::fromStdString(destination.string()));
    EXPECT_EQ(messageBoxesDuring([&] { saveExportCompletion(QDialog::Accepted, panel, gone); }), 1);
    EXPECT_EQ(testing::fileContents(destination), "the user's file");
    // The folder holds mine.gif and plain file, so a count of 2 means no temporary file from the
    // failed copy is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(target.path()), fs::directory_iterator()), 2) << "no partial copy left";
}

// The longest name a file system takes (255 bytes, here with two-byte letters) saves like any
// other: the partial copy beside it has a short name of its own.
TEST_F(ExportFileActionsTest, SavingUnderTheLongestNameWorks) {
    TemporaryDirectory target;
    std::string name;
    while (name.size() < 250) name += "é";
    name += "a.gif";
    ASSERT_EQ(name.size(), 255u);
    const fs::path destination = target / name;
    // copyExport returns std::nullopt when it succeeds, so this asserts the save worked.
    ASSERT_EQ(copyExport(*exported, destination), std::nullopt);
    EXPECT_EQ(testing::fileContents(destination), testing::fileContents(exported->url));
    EXPECT_EQ(std::distance(fs::directory_iterator(target.path()), fs::directory_iterator()), 1) << "no partial copy left";
}

TEST_F(ExportFileActionsTest, TheSaveDialogOffersTheExportsNameInTheSaveFolderAndStaysNonModal) {
    // A save folder not made yet (a fresh installation) opens its nearest existing parent.
    TemporaryDirectory movies;
    QFileDialog* panel = saveExport(*exported, movies.path() / "Tamso");
    // The dialog is shown asynchronously, so the test waits for it to be visible and closes it
    // with reject at the end.
    ASSERT_TRUE(runEventLoopUntil([&] { return panel->isVisible(); }));
    EXPECT_EQ(panel->windowModality(), Qt::NonModal);
    EXPECT_EQ(fs::path(panel->directory().absolutePath().toStdString()), movies.path());
    EXPECT_EQ(QFileInfo(panel->selectedFiles().value(0)).fileName().toStdString(), exported->url.filename().string());
    EXPECT_EQ(fs::path(panel->selectedFiles().value(0).toStdString()).parent_path(), movies.path());
    panel->reject();
}

// A file manager on the private session bus that remembers what it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // The URIs of every ShowItems call, in the order they arrived.
    QStringList shown;

public slots:
    // Exported because it is scriptable and the object is registered with ExportScriptableSlots;
    // the second argument is ignored.
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};

TEST_F(ExportFileActionsTest, RevealShowsOnlyAShareableExportInTheFileManager) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) GTEST_SKIP() << "needs the test command's session bus";
    FakeFileManager manager;
    // The object is registered before the service name, so a caller that finds the name can reach
    // the path at once.
    ASSERT_TRUE(bus.registerObject("/org/freedesktop/FileManager1", &manager, QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(bus.registerService("org.freedesktop.FileManager1"));

    TemporaryDirectory workspace;
    auto session = testing::makeSession(*recording, workspace.path());
    // Before anything is generated there is no shareable export; the later check that exactly one
    // URI arrived also proves this call sent nothing.
    revealExport(*session);  // nothing generated yet
    ASSERT_TRUE(testing::generateAndWait(*session));
    const Export shareable = session->shareableExport().value();
    revealExport(*session);
    ASSERT_TRUE(runEventLoopUntil([&] { return !manager.shown.isEmpty(); }));
    EXPECT_EQ(manager.shown, QStringList{QUrl::fromLocalFile(QString::fromStdString(shareable.url.string())).toString()});

    session->cancel();  // no longer shareable
    revealExport(*session);
    // Nothing can be waited for when nothing should arrive, so the loop runs 20 turns of up to 20
    // ms each, giving a late call about 400 ms to show up before the count is checked.
    for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(manager.shown.size(), 1);

    // Both are removed so the next test can require that no file manager is on the bus.
    bus.unregisterService("org.freedesktop.FileManager1");
    bus.unregisterObject("/org/freedesktop/FileManager1");
}

// No file manager on the bus and no opener on the PATH: the user is told, once, that the folder
// could not be shown and where the file is.
TEST_F(ExportFileActionsTest, RevealWithoutAFileManagerSaysTheFolderCouldNotBeShown) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) GTEST_SKIP() << "needs the test command's session bus";
    // Without this, a file manager left on the bus could take the request and no message would be
    // shown.
    ASSERT_FALSE(bus.interface()->isServiceRegistered("org.freedesktop.FileManager1").value());
    TemporaryDirectory emptyFolder;
    const QByteArray path = qgetenv("PATH");
    // With PATH pointing at an empty folder, no program can be found to open the folder with.
    qputenv("PATH", QByteArray::fromStdString(emptyFolder.path().string()));

    MessageBoxes boxes;
    revealInFileManager(exported->url);
    const bool told = runEventLoopUntil([&] { return !boxes.shown.isEmpty(); });
    // The wait continues 300 ms after the first box so a second one would be counted too.
    testing::idle(300);
    // PATH is restored before any assertion, so a failing assertion cannot leave it changed for
    // later tests.
    qputenv("PATH", path);

    ASSERT_TRUE(told) << "nothing said";
    ASSERT_EQ(boxes.shown.size(), 1) << boxes.shown.join("; ").toStdString();
    const QString text = boxes.shown.first();
    EXPECT_TRUE(text.startsWith("The folder of “" + QString::fromStdString(exported->url.filename().string()) +
                                "” couldn’t be shown.")) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString(exported->url.parent_path().string()))) << text.toStdString();
}

}  // namespace
}  // namespace tamso

#include "ExportFileActionsX11Tests.moc"
