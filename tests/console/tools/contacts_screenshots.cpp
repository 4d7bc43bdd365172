// Draws the contacts book and the settings dialog offscreen from a sample book and a
// sample configuration, and writes the pictures into the given folder (docs/).
//   contacts_screenshots <folder>
#include "console/ContactsDb.h"
#include "console/ui/Configdlg.h"
#include "console/ui/Contactfrm.h"
#include "console/ui/FontSetup.h"
#include "core/SystemConfig.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiApp.h"

#include <QComboBox>
#include <QTabWidget>
#include <QTreeWidget>

#include <cstdio>
#include <filesystem>

int main(int argc, char **argv)
{
    // Without a folder the tool stops with exit code 2, which is distinct from the code 1 returned
    // when a picture fails.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    // Resolved now, while the caller's working directory is still current. ScopedCwd switches into
    // the temporary folder below, and a relative argument would then point there.
    const std::filesystem::path out = std::filesystem::absolute(argv[1]);
    // Set before the application object exists, because Qt reads the platform when the
    // QApplication is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication &app = zoxtest::uiApp();
    (void)app;
    zox::skin::InstallFontSubstitutions();

    zoxtest::TempDir dir;
    zoxtest::ScopedCwd cwd(dir.path());
    std::filesystem::create_directories(dir / "data");
    std::filesystem::create_directories(dir / "videos");
    // RecordPath points at the temporary videos folder created just above, so the settings dialog
    // shows an existing path.
    dir.write("data/zoxcfg.ini", "[General]\nTitle=Harbour Dispatch\nDepartment=Night shift\n"
                                 "[Video]\nRecordPath=" + (dir / "videos").string() +
                                     "\nCameraId=0\nResolution=12\nFPS=30\nCameraPreview=1\n");
    // Heap-allocated and deleted at the end, after the contacts database is closed.
    g_pSystemConfig = new CSystemConfig();
    if (!ContactsDbOpen())
        return 1;

    // Parents must come before their children in units, because a child looks up its parent's
    // database id in ids by index.
    struct Unit {
        const char *name;
        int parent; // index into ids, -1 for top level
    };
    const Unit units[] = {{"Harbour authority", -1}, {"Pilots", 0}, {"Tugs", 0}, {"City services", -1},
                          {"Fire brigade", 3}, {"Ambulance", 3}};
    int ids[6] = {};
    for (int i = 0; i < 6; ++i) {
        // The database assigns the id and returns it in added. For example, "Pilots" has parent 0,
        // so its parent id is ids[0], the id given to "Harbour authority". A parent of -1 becomes
        // 0, which is how a top-level unit is stored.
        CONTACT_UNIT_ITEM u{0, units[i].parent < 0 ? 0 : ids[units[i].parent], units[i].name}, added;
        ContactsDbInsertUnit(&u, &added);
        ids[i] = added.id;
    }
    // Each person is filed under a unit id from ids. An empty string leaves that phone field
    // blank.
    const CONTACT_USER_ITEM people[] = {
        {0, ids[0], "Mara Jensen", "Harbour master", "139-1000-2000", "0571-8800-100"},
        {0, ids[0], "Tom O'Neil", "Deputy", "139-1000-2001", ""},
        {0, ids[1], "Ines Alves", "Duty pilot", "139-2200-3300", "0571-8800-210"},
        {0, ids[1], "Lukas Brand", "Pilot", "", "0571-8800-211"},
        {0, ids[2], "Sam Okoro", "Tug master", "139-4400-5500", "0571-8800-300"},
    };
    for (const auto &p : people)
        ContactsDbInsertContact(&p);

    TContactForm book(nullptr);
    book.show();
    // Selects the first top-level unit and the third row of the contact list, so the picture shows
    // a current entry.
    book.c_pTreeView->setCurrentItem(book.c_pTreeView->topLevelItem(0));
    book.c_pListView->setCurrentItem(book.c_pListView->topLevelItem(2));
    // Lets the widgets lay out and paint before grab() captures them.
    QApplication::processEvents();
    const bool bookSaved = book.grab().save(QString::fromStdString((out / "contacts-book.png").string()));

    // The dialog gets a function that returns two fixed capture devices and their formats, so the
    // video page renders the same on any machine.
    TConfigDlgForm dlg(nullptr, [] {
        return std::vector<VideoCaptureDevice>{
            {"Integrated Camera", true,
             {{"video/x-raw/YUY2", 640, 480, 30, 1}, {"image/jpeg", 1280, 720, 30, 1}, {"image/jpeg", 1280, 720, 15, 1}}},
            {"USB Video Device", true, {{"video/x-raw/YUY2", 320, 240, 30, 1}}}};
    });
    // Opens the dialog on its second tab page.
    dlg.c_pPageControl->setCurrentIndex(1);
    dlg.show();
    QApplication::processEvents();
    const bool dlgSaved = dlg.grab().save(QString::fromStdString((out / "settings-dialog.png").string()));

    // Cleans up in the reverse order of setup, and the global pointer is cleared so nothing
    // reaches the deleted config.
    ContactsDbCloseForTests();
    delete g_pSystemConfig;
    g_pSystemConfig = nullptr;
    std::printf("contacts-book.png %s, settings-dialog.png %s\n", bookSaved ? "written" : "FAILED",
                dlgSaved ? "written" : "FAILED");
    // Exits with 0 only when both pictures were written.
    return bookSaved && dlgSaved ? 0 : 1;
}
