// The contacts book window and its two dialogs, offscreen, on a scratch book.
#include "console/ContactsDb.h"
#include "console/ui/Contactfrm.h"
#include "console/ui/Contactunitfrm.h"
#include "console/ui/Contactuserfrm.h"
#include "console/ui/FontSetup.h"
#include "console/ui/Msgtipfrm.h"
#include "core/Edition.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiApp.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTreeWidget>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>

namespace {

// Each test gets a fresh scratch directory, made the working directory, with a contacts book
// opened in it. The window's modal dialogs, tips and calls are caught by the hooks that Open
// installs.
class ContactFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application object must exist before any widget is made. The font substitutions are
        // installed before any text is laid out or drawn.
        zoxtest::uiApp();
        zox::skin::InstallFontSubstitutions();
        // The data folder is created before the book is opened. If the open fails, ASSERT_TRUE
        // ends SetUp, and the test body does not run.
        std::filesystem::create_directories(dir / "data");
        ASSERT_TRUE(ContactsDbOpen());
    }
    void TearDown() override
    {
        // The window is destroyed first, while the book is still open, and only then is the book
        // closed. The next test's SetUp then starts from an empty state.
        form.reset();
        ContactsDbCloseForTests();
    }

    int Unit(const std::string &name, int parent = 0)
    {
        // An id of 0 asks the book for a new id. A parent of 0 makes the unit top-level, the same
        // value the move-to-None test later reads back. The id the book assigned comes back in
        // out.
        CONTACT_UNIT_ITEM in{0, parent, name}, out;
        EXPECT_EQ(ContactsDbInsertUnit(&in, &out), 1);
        return out.id;
    }
    void Person(const std::string &name, int unit, const std::string &mobile = "", const std::string &phone = "")
    {
        // Every contact made here gets the position "pos". The insert returns 1 when it succeeds.
        CONTACT_USER_ITEM c{0, unit, name, "pos", mobile, phone};
        EXPECT_EQ(ContactsDbInsertContact(&c), 1);
    }
    // The window shown with its dialogs answered by the queued steps.
    void Open()
    {
        form = std::make_unique<TContactForm>(nullptr);
        // Each dialog the window would run modally is logged by object name and answered by the
        // next queued step. When no step is queued, the answer is 2, which the window takes as a
        // refusal (the delete test relies on this).
        form->ExecDialog = [this](QDialog &d) {
            shownDialogs.push_back(d.objectName().toStdString());
            if (steps.empty())
                return 2;
            auto step = steps.front();
            steps.pop_front();
            return step(d);
        };
        // Tips are collected instead of shown, so tests can compare their exact wording and count.
        form->ShowTip = [this](const std::string &t) { tips.push_back(t); };
        // The handler checks that the window is the owner it is given, and records the number it
        // would dial.
        form->CallNumberHandler = [this](QWidget *owner, const std::string &n) {
            EXPECT_EQ(owner, form.get());
            calls.push_back(n);
        };
        form->show();
        // Pending events are processed so the shown window is laid out before a test reads
        // positions or grabs pixels.
        QCoreApplication::processEvents();
    }
    // Fills and accepts a unit dialog (superior chosen by its text when given).
    static std::function<int(QDialog &)> UnitOk(const QString &name, const QString &superior = QString())
    {
        return [=](QDialog &d) {
            // The reference dynamic_cast throws std::bad_cast if the dialog shown is not a unit
            // dialog, and gtest reports the throw as a failure. findText returns -1 for text it
            // does not find, which leaves the superior list with no selection. Returning 1 accepts
            // the dialog.
            auto &u = dynamic_cast<TContactUnitForm &>(d);
            u.c_pEditName->setText(name);
            if (!superior.isNull())
                u.c_pComboParent->setCurrentIndex(u.c_pComboParent->findText(superior));
            return 1;
        };
    }
    static std::function<int(QDialog &)> Answer(int result)
    {
        // The dialog is left untouched. In the delete questions, 1 confirms and 2 declines.
        return [=](QDialog &) { return result; };
    }
    QTreeWidgetItem *Node(const QString &text) const
    {
        // Searches every level of the tree for column 0 text that matches exactly. Returns the
        // first hit, or nullptr so tests can assert that a unit is absent.
        const auto hits = form->c_pTreeView->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return hits.isEmpty() ? nullptr : hits.first();
    }
    std::vector<std::string> Rows(int column) const
    {
        std::vector<std::string> out;
        // Reads only the top-level rows of the list, in display order, which is the order in which
        // the window numbers them.
        for (int i = 0; i < form->c_pListView->topLevelItemCount(); ++i)
            out.push_back(form->c_pListView->topLevelItem(i)->text(column).toStdString());
        return out;
    }
    QPoint CellCentre(int row, int column) const
    {
        const QRect r = form->c_pListView->visualItemRect(form->c_pListView->topLevelItem(row));
        // The x coordinate is the section's position in the viewport plus half the column's width.
        // With the widths 45 and 120, the name column's centre is 45 + 60 = 105. Both coordinates
        // are in the viewport, where Press delivers its events.
        const int x = form->c_pListView->header()->sectionViewportPosition(column) +
                      form->c_pListView->columnWidth(column) / 2;
        return {x, r.center().y()};
    }
    void Press(QWidget *w, QPoint pos, Qt::MouseButton b)
    {
        // The press holds the button in its button state, and the matching release holds none.
        // Both are sent synchronously, so their effects are done when Press returns.
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(pos), w->mapToGlobal(QPointF(pos)), b, b, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
        QMouseEvent r(QEvent::MouseButtonRelease, QPointF(pos), w->mapToGlobal(QPointF(pos)), b, Qt::NoButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(w, &r);
    }

    // dir is declared before cwd, so the directory exists when ScopedCwd changes into it. Members
    // are destroyed in reverse order, so the old directory is restored before the scratch one
    // goes.
    zoxtest::TempDir dir;
    zoxtest::ScopedCwd cwd{dir.path()};
    std::unique_ptr<TContactForm> form;
    // Consumed from the front, one step per dialog shown. Steps left over carry into the next
    // trigger, which ADuplicateNameIsRefusedAndAddsNoNode uses.
    std::deque<std::function<int(QDialog &)>> steps;
    std::vector<std::string> shownDialogs, tips, calls;
};

TEST_F(ContactFormTest, AnEmptyBookOffersOnlyTheTopLevelAdd)
{
    Open();
    EXPECT_EQ(form->c_pTreeView->topLevelItemCount(), 0);
    // A right-click on the empty area of an empty tree opens the tree menu. Only the top-level add
    // is shown, because there is no unit to add under, edit or delete.
    Press(form->c_pTreeView->viewport(), {20, 20}, Qt::RightButton);
    EXPECT_TRUE(form->c_pPopMenuAddNode->isVisible());
    EXPECT_FALSE(form->c_pPopMenuAddSubNode->isVisible());
    EXPECT_FALSE(form->c_pPopMenuEditNode->isVisible());
    EXPECT_FALSE(form->c_pPopMenuDeleteNode->isVisible());
    // The menu is hidden so it does not stay open through the steps that follow.
    form->c_pPopupMenuTree->hide();

    // The first unit of a new file is stored (the file got its tables).
    steps = {UnitOk("  Harbour  ")};
    form->c_pPopMenuAddNode->trigger();
    EXPECT_TRUE(tips.empty());
    ASSERT_NE(Node("Harbour"), nullptr) << "the name is trimmed";
    std::vector<CONTACT_UNIT_ITEM> stored;
    ContactsDbLoadUnits(&stored);
    ASSERT_EQ(stored.size(), 1u);
    // Each tree node keeps its unit's database id under Qt::UserRole.
    EXPECT_EQ(Node("Harbour")->data(0, Qt::UserRole).toInt(), stored[0].id);
}

TEST_F(ContactFormTest, ADuplicateNameIsRefusedAndAddsNoNode)
{
    const int top = Unit("Harbour");
    Unit("Pilots", top);
    Open();
    // The book already has a top-level Harbour, so adding a second one is refused with a tip, and
    // the tree keeps one top-level node.
    steps = {UnitOk("Harbour")};
    form->c_pPopMenuAddNode->trigger();
    EXPECT_EQ(tips, std::vector<std::string>{"Please check if the name is duplicate."});
    EXPECT_EQ(form->c_pTreeView->topLevelItemCount(), 1);

    form->c_pTreeView->setCurrentItem(Node("Harbour"));
    // Pilots already sits under Harbour, so the first sub-add is refused with a second tip. Tugs
    // stays queued for the second trigger and becomes Harbour's second child.
    steps = {UnitOk("Pilots"), UnitOk("Tugs")};
    form->c_pPopMenuAddSubNode->trigger();
    EXPECT_EQ(tips.size(), 2u);
    form->c_pPopMenuAddSubNode->trigger();
    ASSERT_NE(Node("Tugs"), nullptr);
    EXPECT_EQ(Node("Tugs")->parent(), Node("Harbour"));
    EXPECT_EQ(Node("Harbour")->childCount(), 2);
}

TEST_F(ContactFormTest, AUnitListsItsOwnContactsThenThoseBelowNumberedOnward)
{
    const int a = Unit("A");
    const int b = Unit("B", a);
    const int c = Unit("C", a);
    const int d = Unit("D", c);
    Person("a1", a);
    Person("a2", a);
    Person("b1", b);
    Person("d1", d);
    Open();
    EXPECT_TRUE(Node("D")->parent()->isExpanded()) << "the tree opens expanded";
    form->c_pTreeView->setCurrentItem(Node("A"));
    // A's own contacts come first (a1, a2), then those of the units below it in tree order: b1
    // under B, d1 under D, which is under C. C has no contacts of its own, so it lists only d1.
    EXPECT_EQ(Rows(TContactForm::kColName), (std::vector<std::string>{"a1", "a2", "b1", "d1"}));
    // Numbers are right-aligned to three characters: 1 becomes "  1".
    EXPECT_EQ(Rows(TContactForm::kColNumber), (std::vector<std::string>{"  1", "  2", "  3", "  4"}));
    form->c_pTreeView->setCurrentItem(Node("C"));
    EXPECT_EQ(Rows(TContactForm::kColName), std::vector<std::string>{"d1"});

    // Odd rows light grey, even rows white.
    form->c_pListView->clearSelection();
    // With no selection and no current row, no highlight covers the colours of the rows.
    form->c_pListView->setCurrentItem(nullptr);
    form->c_pTreeView->setCurrentItem(Node("A"));
    const QImage shot = form->c_pListView->viewport()->grab().toImage();
    const auto back = [&](int row) {
        const QRect r = form->c_pListView->visualItemRect(form->c_pListView->topLevelItem(row));
        // The sample is 80 pixels right of the position column's centre and one pixel below the
        // row's top, on the row's background and clear of its text.
        return shot.pixelColor(CellCentre(row, TContactForm::kColPosition).x() + 80, r.top() + 1);
    };
    // Row 0 (the first row) is light grey and row 1 is white.
    EXPECT_EQ(back(0), QColor(0xE0, 0xE0, 0xE0));
    EXPECT_EQ(back(1), QColor(Qt::white));
}

// The box of the dark (text) pixels of an area, in the area's own coordinates.
QRect Ink(const QImage &image, const QRect &area)
{
    // A default QRect is null, and or-ing with a null rect gives the other rect. The box therefore
    // grows to bound every pixel whose brightest channel is below 0x80. An area with no such pixel
    // gives a null rect.
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::max({c.red(), c.green(), c.blue()}) < 0x80)
                box |= QRect(x - area.left(), y - area.top(), 1, 1);
        }
    return box;
}

// The ink of a text written in black on a plain area, its top-left corner at `at`.
QRect ExpectedInk(QSize area, const QColor &back, const QFont &font, QPoint at, const QString &text)
{
    // The same text is drawn with the same font on a plain image and put through the same
    // threshold. Only the bounding boxes are compared, not the pixels.
    QImage image(area, QImage::Format_ARGB32);
    image.fill(back);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(at, QSize(area.width() - at.x(), area.height())), Qt::AlignLeft | Qt::AlignTop, text);
    p.end();
    return Ink(image, image.rect());
}

// A row's texts (10-point form face) start at the row top plus half of the row height
// less the list font's 13 pixels, less 3; the number, name and position 2 pixels into
// their cells, a phone number 28 pixels in, after its picture.
TEST_F(ContactFormTest, RowTextsStandWhereTheWindowWritesThem)
{
    // Ann gets mobile 1331 and telephone 0755, so both number columns have text after their
    // pictures.
    Person("Ann", Unit("A"), "1331", "0755");
    Open();
    form->c_pTreeView->setCurrentItem(Node("A"));
    form->c_pListView->clearSelection();
    form->c_pListView->setCurrentItem(nullptr);
    const QImage shot = form->c_pListView->viewport()->grab().toImage();
    const QRect row = form->c_pListView->visualItemRect(form->c_pListView->topLevelItem(0));
    QFont rowFont(QString::fromUtf8(zox::edition::kFormFace));
    rowFont.setPointSize(10);
    // Integer arithmetic: a row 25 pixels high gives (25 - 13) / 2 - 3 = 3.
    const int top = (row.height() - 13) / 2 - 3;
    struct Cell {
        int column;
        int left; // where the text starts
        const char *text;
    };
    const Cell cells[] = {
        {TContactForm::kColNumber, 2, "  1"},   {TContactForm::kColName, 2, "Ann"},
        {TContactForm::kColPosition, 2, "pos"}, {TContactForm::kColMobile, 28, "1331"},
        {TContactForm::kColPhone, 28, "0755"},
    };
    for (const Cell &c : cells) {
        SCOPED_TRACE(c.text);
        // From 2 pixels before the text: a phone number without its picture.
        const int skip = c.left - 2;
        // For the mobile, left is 28 and skip is 26. The area starts 26 pixels into the cell, past
        // the picture, so only the text's ink is measured.
        const int x = form->c_pListView->header()->sectionViewportPosition(c.column) + skip;
        const QRect area(x, row.top(), form->c_pListView->columnWidth(c.column) - skip, row.height());
        // The expected image is made skip pixels wider and the text drawn at left. Moving its box
        // back by skip puts it in the area's coordinates: 28 - 26 = 2. The grey background matches
        // row 0's colour.
        const QRect expected = ExpectedInk(QSize(area.width() + skip, area.height()), QColor(0xE0, 0xE0, 0xE0), rowFont,
                                           QPoint(c.left, top), QString::fromLatin1(c.text));
        EXPECT_EQ(Ink(shot, area), expected.translated(-skip, 0));
    }
}

// Each header cell: silver with a grey line down its right edge, its caption in the
// list's face 5 pixels in and vertically centred less 2 pixels.
TEST_F(ContactFormTest, HeaderCellsAreDrawnByTheWindow)
{
    Open();
    QHeaderView *header = form->c_pListView->header();
    const QImage shot = header->grab().toImage();
    const QFontMetrics metrics(form->c_pListView->font());
    // Integer arithmetic again: a 24-pixel header with 16-pixel text gives (24 - 16) / 2 - 2 = 2.
    const int top = (header->height() - metrics.height()) / 2 - 2;
    const QColor silver(0xC0, 0xC0, 0xC0);
    // The loop starts at the name column and skips the number column, whose caption is empty.
    for (int column = TContactForm::kColName; column < TContactForm::kColCount; ++column) {
        const QString caption = form->c_pListView->headerItem()->text(column);
        SCOPED_TRACE(caption.toStdString());
        const QRect cell(header->sectionViewportPosition(column), 0, header->sectionSize(column), header->height());
        EXPECT_EQ(Ink(shot, cell),
                  ExpectedInk(cell.size(), silver, form->c_pListView->font(), QPoint(5, top), caption));
        // The cell's last pixel column, at mid-height, is the grey line. Two pixels further in, at
        // the top and bottom rows, is the silver face.
        EXPECT_EQ(shot.pixelColor(cell.right(), cell.center().y()), QColor(0x80, 0x80, 0x80));
        EXPECT_EQ(shot.pixelColor(cell.right() - 2, 1), silver);
        EXPECT_EQ(shot.pixelColor(cell.right() - 2, cell.bottom()), silver);
    }
}

TEST_F(ContactFormTest, TheSuperiorListLeavesOutTheUnitAndEveryUnitBelowIt)
{
    const int a = Unit("A");
    const int b = Unit("B", a);
    const int c = Unit("C", b);
    Unit("D", c);
    Unit("E");
    // The dialog edits B. Its superior list must leave out B itself and C and D below it, so B
    // cannot be moved under its own branch.
    TContactUnitForm dlg(nullptr, a, false, "B", b);
    QStringList offered;
    for (int i = 0; i < dlg.c_pComboParent->count(); ++i)
        offered << dlg.c_pComboParent->itemText(i);
    EXPECT_EQ(offered, (QStringList{"None", "A", "E"}));
    EXPECT_EQ(dlg.c_pComboParent->currentText(), "A") << "the current superior is selected";
    EXPECT_EQ(dlg.c_pLabelTitle->text(), "Edit");
    EXPECT_EQ(dlg.c_pEditName->text(), "B");
}

TEST_F(ContactFormTest, MovingAUnitToNoneMakesItTopLevelAndExpanded)
{
    const int a = Unit("A");
    const int b = Unit("B", a);
    Unit("C", b);
    Open();
    form->c_pTreeView->setCurrentItem(Node("B"));
    steps = {UnitOk("B moved", "None")};
    form->c_pPopMenuEditNode->trigger();
    QTreeWidgetItem *moved = Node("B moved");
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->parent(), nullptr);
    // B, now with no parent, is the second top-level node after A. It keeps C as its child.
    EXPECT_EQ(form->c_pTreeView->indexOfTopLevelItem(moved), 1);
    EXPECT_TRUE(moved->isExpanded());
    EXPECT_EQ(moved->child(0)->text(0), "C");
    CONTACT_UNIT_ITEM stored;
    ContactsDbGetUnit(b, &stored);
    // The book stores the move with parent 0 and the new name.
    EXPECT_EQ(stored.parent, 0);
    EXPECT_EQ(stored.name, "B moved");
}

TEST_F(ContactFormTest, DeletingAUnitRemovesItsBranchInTheWindowAndTheFile)
{
    const int a = Unit("A");
    const int b = Unit("B", a);
    Unit("C", b);
    Person("b1", b);
    Open();
    form->c_pTreeView->setCurrentItem(Node("B"));
    // Answer(2) declines the question, so B stays. The question box is a TMsgTipForm.
    steps = {Answer(2)};
    form->c_pPopMenuDeleteNode->trigger();
    EXPECT_NE(Node("B"), nullptr) << "no answers no";
    EXPECT_EQ(shownDialogs.back(), "TMsgTipForm");
    steps = {Answer(1)};
    form->c_pPopMenuDeleteNode->trigger();
    EXPECT_EQ(Node("B"), nullptr);
    EXPECT_EQ(Node("C"), nullptr);
    // Reopening shows the same book: nothing of the branch was left behind.
    form->hide();
    form->show();
    EXPECT_EQ(Node("C"), nullptr);
    std::vector<CONTACT_USER_ITEM> left;
    // B's contact is gone from the book as well, not only from the window.
    ContactsDbLoadContacts(b, &left);
    EXPECT_TRUE(left.empty());
}

// One click to try: the name is used for the test's name and when printing. Row and column give
// the cell clicked. calls holds the numbers expected to be dialled, in order.
struct ClickCase {
    const char *name;
    int row;
    int column;
    std::vector<std::string> calls;
};

// gtest prints a parameter with this overload, so failures show the case's name instead of its raw
// bytes.
void PrintTo(const ClickCase &c, std::ostream *os) { *os << c.name; }

class ContactClickTest : public ContactFormTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ContactClickTest, TheCellUnderThePointerIsCalled)
{
    const int a = Unit("A");
    Person("first", a, "139-1111-2222", "010-555");
    Person("second", a, "", "0571-88-00");
    Open();
    form->c_pTreeView->setCurrentItem(Node("A"));
    // Row 0 is made current before the click. The cases then show that the row under the pointer
    // is called, not the current row.
    form->c_pListView->setCurrentItem(form->c_pListView->topLevelItem(0)); // another row is selected
    Press(form->c_pListView->viewport(), CellCentre(GetParam().row, GetParam().column), Qt::LeftButton);
    EXPECT_EQ(calls, GetParam().calls);
}

// The dashes are dropped from the number that is called: "0571-88-00" becomes "05718800". An empty
// mobile cell and the name cell call nothing.
INSTANTIATE_TEST_SUITE_P(
    Cells, ContactClickTest,
    ::testing::Values(ClickCase{"telephone_of_the_pointer_row", 1, TContactForm::kColPhone, {"05718800"}},
                      ClickCase{"mobile_of_the_selected_row", 0, TContactForm::kColMobile, {"13911112222"}},
                      ClickCase{"empty_mobile_calls_nothing", 1, TContactForm::kColMobile, {}},
                      ClickCase{"name_calls_nothing", 1, TContactForm::kColName, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ContactFormTest, ListMenuAndContactActions)
{
    const int a = Unit("A");
    const int b = Unit("B", a);
    Person("a1", a);
    Person("a2", a);
    Person("b1", b);
    Open();
    form->c_pTreeView->setCurrentItem(Node("A"));
    form->c_pListView->setCurrentItem(nullptr);
    // With no current row, the list menu offers new and clear but not edit.
    form->OnPopupMenuListPopup();
    EXPECT_TRUE(form->c_pPopMenuNewItem->isVisible());
    EXPECT_TRUE(form->c_pPopMenuDeleteAll->isVisible());
    EXPECT_FALSE(form->c_pPopMenuEditItem->isVisible());

    // New contact in the selected unit; a duplicate name there is refused.
    steps = {[](QDialog &d) {
        auto &u = dynamic_cast<TContactUserForm &>(d);
        u.c_pEditName->setText(" a3 ");
        u.c_pEditPhone->setText(" 010-1 ");
        return 1;
    }};
    form->c_pPopMenuNewItem->trigger();
    // " a3 " is stored trimmed, and it is listed with A's own contacts before b1 from the unit
    // below.
    EXPECT_EQ(Rows(TContactForm::kColName), (std::vector<std::string>{"a1", "a2", "a3", "b1"}));
    EXPECT_EQ(Rows(TContactForm::kColPhone)[2], "010-1");
    steps = {[](QDialog &d) {
        dynamic_cast<TContactUserForm &>(d).c_pEditName->setText("a1");
        return 1;
    }};
    form->c_pPopMenuNewItem->trigger();
    // a1 is already in unit A, so the second new contact is refused with the duplicate tip.
    EXPECT_EQ(tips, std::vector<std::string>{"Please check if the name is duplicate."});

    // Edit pre-fills the dialog from the stored contact.
    form->c_pListView->setCurrentItem(form->c_pListView->topLevelItem(1));
    // With a row current, the menu shows edit and hides new.
    form->OnPopupMenuListPopup();
    EXPECT_TRUE(form->c_pPopMenuEditItem->isVisible());
    EXPECT_FALSE(form->c_pPopMenuNewItem->isVisible());
    steps = {[](QDialog &d) {
        auto &u = dynamic_cast<TContactUserForm &>(d);
        EXPECT_EQ(u.c_pEditName->text(), "a2");
        u.c_pEditPos->setText("Chief");
        return 1;
    }};
    form->c_pPopMenuEditItem->trigger();
    EXPECT_EQ(Rows(TContactForm::kColPosition)[1], "Chief");

    // Deleting the last row selects the one above it; the others keep their numbers.
    form->c_pListView->setCurrentItem(form->c_pListView->topLevelItem(3));
    steps = {Answer(1)};
    // Row 3 is b1, the last row. After the delete, the row above it becomes current, and a1 to a3
    // keep their numbers 1 to 3.
    form->c_pPopMenuDeleteItem->trigger();
    EXPECT_EQ(Rows(TContactForm::kColName), (std::vector<std::string>{"a1", "a2", "a3"}));
    EXPECT_EQ(form->c_pListView->currentItem(), form->c_pListView->topLevelItem(2));

    // Clear removes the unit's own contacts; those of its sub-units stay.
    form->c_pTreeView->setCurrentItem(Node("A"));
    // b2 goes straight into the book. Moving the tree selection to B and back to A makes the
    // window read A's list again, so b2 shows.
    Person("b2", b);
    form->c_pTreeView->setCurrentItem(Node("B"));
    form->c_pTreeView->setCurrentItem(Node("A"));
    steps = {Answer(1)};
    form->c_pPopMenuDeleteAll->trigger();
    EXPECT_EQ(Rows(TContactForm::kColName), std::vector<std::string>{"b2"});
    // Only b2 is left, and it is renumbered to 1.
    EXPECT_EQ(Rows(TContactForm::kColNumber), std::vector<std::string>{"  1"});
}

TEST_F(ContactFormTest, DialogsRefuseAnEmptyNameAndCutLongTexts)
{
    TContactUserForm user(nullptr, nullptr, 7, true);
    std::vector<std::string> shown;
    user.ShowTip = [&](const std::string &t) { shown.push_back(t); };
    // The result is set to 0 first, so any accept or reject by OK would show as a change.
    user.setResult(0);
    // A name of only spaces is refused as empty.
    user.c_pEditName->setText("   ");
    user.OnImageOkClick();
    EXPECT_EQ(shown, std::vector<std::string>{"Name cannot be empty."});
    EXPECT_EQ(user.result(), 0) << "the dialog stays open";
    const QString seventy(70, QChar('x'));
    // Every field holds at most 64 characters: 70 typed give 64.
    for (QLineEdit *e : {user.c_pEditName, user.c_pEditPos, user.c_pEditMobile, user.c_pEditPhone}) {
        e->setText(seventy);
        EXPECT_EQ(e->text().size(), 64);
    }
    CONTACT_USER_ITEM c;
    user.GetContact(&c);
    // The unit comes from the constructor's third argument. The id is 0, as for a new contact.
    EXPECT_EQ(c.unit, 7);
    EXPECT_EQ(c.id, 0);

    TContactUnitForm unit(nullptr, 0, true, "Parent", 42);
    unit.ShowTip = user.ShowTip;
    // This dialog's superior list has only the one entry it was given. That entry's id, 42, comes
    // back as the parent.
    EXPECT_EQ(unit.c_pComboParent->count(), 1);
    EXPECT_EQ(unit.c_pComboParent->currentText(), "Parent");
    unit.c_pEditName->setText(seventy);
    EXPECT_EQ(unit.c_pEditName->text().size(), 64);
    CONTACT_UNIT_ITEM item;
    unit.GetUnitItem(&item);
    EXPECT_EQ(item.parent, 42);
    EXPECT_EQ(item.id, 0);
}

// A book may hold texts longer than the dialogs let the dispatcher type (written by
// another program): opening an edit dialog and changing one field must not cut the
// others when OK writes them back.
TEST_F(ContactFormTest, EditingKeepsStoredTextsLongerThanTheFields)
{
    const std::string longName(70, 'n'), longPosition(80, 'p');
    const int a = Unit("A");
    const int b = Unit(longName, a);
    CONTACT_USER_ITEM stored{0, a, "Ann", longPosition, "1331", "0755"};
    // This insert also writes the new id into stored.id, which is used below to read the contact
    // back.
    ASSERT_EQ(ContactsDbInsertContact(&stored, &stored.id), 1);
    Open();

    form->c_pTreeView->setCurrentItem(Node("A"));
    form->c_pListView->setCurrentItem(form->c_pListView->topLevelItem(0));
    steps = {[](QDialog &d) {
        dynamic_cast<TContactUserForm &>(d).c_pEditPhone->setText("0756");
        return 1;
    }};
    form->c_pPopMenuEditItem->trigger();
    CONTACT_USER_ITEM after;
    ContactsDbGetContact(stored.id, &after);
    EXPECT_EQ(after.phone, "0756");
    // Only the telephone was changed. The 80-character position is written back whole, not cut to
    // 64.
    EXPECT_EQ(after.position, longPosition);

    // Moved to the top level: the name goes along whole.
    form->c_pTreeView->setCurrentItem(Node(QString::fromStdString(longName)));
    steps = {[](QDialog &d) {
        auto &u = dynamic_cast<TContactUnitForm &>(d);
        u.c_pComboParent->setCurrentIndex(u.c_pComboParent->findText("None"));
        return 1;
    }};
    form->c_pPopMenuEditNode->trigger();
    CONTACT_UNIT_ITEM unit;
    ContactsDbGetUnit(b, &unit);
    EXPECT_EQ(unit.parent, 0);
    // Moving the unit to the top level keeps its 70-character name whole.
    EXPECT_EQ(unit.name, longName);

    // What the dispatcher types stays limited to 64 characters.
    TContactUserForm fresh(nullptr, nullptr, a, true);
    fresh.c_pEditPos->setText(QString::fromStdString(longPosition));
    EXPECT_EQ(fresh.c_pEditPos->text().size(), 64);
}

// The dialogs' fields: the unit dialog's at 66, 268 wide, the contact dialog's at 80,
// 257 wide (the Chinese-language build's at 59 and 62, 275 wide); every label ends
// before its field and shows its whole text. Every field, the superior list as well as
// the edits, writes in the forms' face 12 pixels high.
TEST_F(ContactFormTest, DialogFieldsStandWhereTheFormsPutThem)
{
    TContactUnitForm unit(nullptr, 0, true, "", 0);
    TContactUserForm user(nullptr, nullptr, 7, true);
    // The fields' left edges and widths depend on the edition; the figures are in the comment
    // above.
    const int unitLeft = zox::edition::kChinese ? 59 : 66, unitWidth = zox::edition::kChinese ? 275 : 268;
    const int userLeft = zox::edition::kChinese ? 62 : 80, userWidth = zox::edition::kChinese ? 275 : 257;
    struct Column {
        const char *what;
        QWidget *field;
        QLabel *label;
        int left;
        int width;
    };
    const Column columns[] = {
        {"unit superior", unit.c_pComboParent, unit.c_pLabeParent, unitLeft, unitWidth},
        {"unit name", unit.c_pEditName, unit.c_pLabelName, unitLeft, unitWidth},
        {"contact name", user.c_pEditName, user.c_pLabelName, userLeft, userWidth},
        {"contact position", user.c_pEditPos, user.c_pLabePos, userLeft, userWidth},
        {"contact mobile", user.c_pEditMobile, user.c_pLabelMobile, userLeft, userWidth},
        {"contact telephone", user.c_pEditPhone, user.c_pLabelPhone, userLeft, userWidth},
    };
    for (const Column &c : columns) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.field->x(), c.left);
        EXPECT_EQ(c.field->width(), c.width);
        // The label must end at or before its field's left edge.
        EXPECT_LE(c.label->geometry().right(), c.left);
        // The label's text must fit within its width, so none of it is clipped.
        EXPECT_LE(c.label->fontMetrics().horizontalAdvance(c.label->text()), c.label->width());
        EXPECT_EQ(c.field->font().pixelSize(), 12);
        EXPECT_EQ(c.field->font().family(), QString::fromUtf8(zox::edition::kFormFace));
    }
}

TEST_F(ContactFormTest, EveryCaptionAsWritten)
{
    Person("a1", Unit("A"));
    Open();
    TContactUnitForm unit(form.get(), 0, true, std::string(), 0);
    TContactUserForm user(form.get(), nullptr, 1, true);
    const CONTACT_USER_ITEM stored{1, 1, "a1", "", "", ""};
    TContactUserForm editUser(form.get(), &stored, 1, false);
    // The two delete questions, as the boxes show them.
    std::vector<QString> questions;
    // Reads each box's question and declines with 2. Both triggers then act on the same, still
    // existing unit A: delete unit and clear contacts.
    const auto ask = [&](QDialog &d) {
        for (QLabel *l : d.findChildren<QLabel *>())
            if (l->text().startsWith("Are you"))
                questions.push_back(l->text());
        return 2;
    };
    form->c_pTreeView->setCurrentItem(Node("A"));
    steps = {ask, ask};
    form->c_pPopMenuDeleteNode->trigger();
    form->c_pPopMenuDeleteAll->trigger();
    ASSERT_EQ(questions.size(), 2u);

    const struct {
        QString shown;
        const char *text;
    } rows[] = {
        {form->c_pLabelTitle->text(), "Address list"},
        {form->c_pImageClose->toolTip(), "Exit"},
        {form->c_pPopMenuAddNode->text(), "Add ..."},
        {form->c_pPopMenuAddSubNode->text(), "Add ..."},
        {form->c_pPopMenuEditNode->text(), "Edit ..."},
        {form->c_pPopMenuDeleteNode->text(), "Delete"},
        {form->c_pPopMenuNewItem->text(), "New ..."},
        {form->c_pPopMenuEditItem->text(), "Edit ..."},
        {form->c_pPopMenuDeleteItem->text(), "Delete"},
        {form->c_pPopMenuDeleteAll->text(), "Clear"},
        {form->c_pListView->headerItem()->text(TContactForm::kColNumber), ""},
        {form->c_pListView->headerItem()->text(TContactForm::kColName), "Name"},
        {form->c_pListView->headerItem()->text(TContactForm::kColPosition), "Position"},
        {form->c_pListView->headerItem()->text(TContactForm::kColMobile), "Mobile"},
        {form->c_pListView->headerItem()->text(TContactForm::kColPhone), "Telephone"},
        {questions[0], "Are you sure you want to delete?"},
        {questions[1], "Are you sure you want to delete all?"},
        {unit.c_pLabelTitle->text(), "New"},
        {unit.c_pImageClose->toolTip(), "Exit"},
        {unit.c_pLabeParent->text(), "Superior"},
        {unit.c_pComboParent->currentText(), "None"},
        {unit.c_pLabelName->text(), "Name"},
        {unit.c_pLabelOK->text(), "Ok"},
        {unit.c_pLabelCancel->text(), "Cancel"},
        {user.c_pLabelTitle->text(), "New"},
        {editUser.c_pLabelTitle->text(), "Edit"},
        {user.c_pImageClose->toolTip(), "Exit"},
        {user.c_pLabelName->text(), "Name"},
        {user.c_pLabePos->text(), "Position"},
        {user.c_pLabelMobile->text(), "Mobile"},
        {user.c_pLabelPhone->text(), "Telephone"},
        {user.c_pLabelOK->text(), "Ok"},
        {user.c_pLabelCancel->text(), "Cancel"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(r.shown.toStdString(), r.text);
    // Widths of the number, name, position, mobile and telephone columns, in that order.
    const int widths[] = {45, 120, 200, 150, 150};
    for (int c = 0; c < TContactForm::kColCount; ++c)
        EXPECT_EQ(form->c_pListView->columnWidth(c), widths[c]) << c;
}

// The title RGB #002D3E, the tree silver, the list RGB #E6E6E6 below its rows; the
// dialogs' fields, middle and bottom panels RGB #001C27 under the same title.
TEST_F(ContactFormTest, PanelsInTheirColours)
{
    Person("a1", Unit("A"));
    Open();
    form->c_pTreeView->setCurrentItem(Node("A"));
    const QColor title(0x00, 0x2D, 0x3E), silver(0xC0, 0xC0, 0xC0), list(0xE6, 0xE6, 0xE6), dark(0x00, 0x1C, 0x27);
    const QImage window = form->grab().toImage();
    // (400, 3) is in the window's title bar.
    EXPECT_EQ(window.pixelColor(400, 3), title);
    const QImage tree = form->c_pTreeView->viewport()->grab().toImage();
    // The samples are five pixels above the viewports' bottoms, below the single row and the
    // single node, so they show the empty background.
    EXPECT_EQ(tree.pixelColor(tree.width() / 2, tree.height() - 5), silver);
    const QImage rows = form->c_pListView->viewport()->grab().toImage();
    EXPECT_EQ(rows.pixelColor(rows.width() / 2, rows.height() - 5), list);

    TContactUnitForm unit(form.get(), 0, true, std::string(), 0);
    TContactUserForm user(form.get(), nullptr, 1, true);
    for (QDialog *d : {static_cast<QDialog *>(&unit), static_cast<QDialog *>(&user)}) {
        SCOPED_TRACE(d->objectName().toStdString());
        d->show();
        const QImage face = d->grab().toImage();
        // Each dialog has the window's title colour at the top, and the dark colour at the left
        // edge of its middle and at its bottom.
        EXPECT_EQ(face.pixelColor(200, 3), title);
        EXPECT_EQ(face.pixelColor(3, 40), dark) << "middle";
        EXPECT_EQ(face.pixelColor(3, d->height() - 3), dark) << "bottom";
        d->hide();
    }
    const QImage field = unit.c_pEditName->grab().toImage();
    // A point just inside the right edge of the name field, at mid-height, shows the field's dark
    // background.
    EXPECT_EQ(field.pixelColor(field.width() - 4, field.height() / 2), dark);
}

TEST_F(ContactFormTest, TheClosePictureOnlyHidesTheWindow)
{
    Open();
    // The window keeps a minimum size of 950 by 590.
    EXPECT_EQ(form->minimumSize(), QSize(950, 590));
    form->OnImageCloseClick();
    EXPECT_FALSE(form->isVisible());
    // The window is only hidden, not destroyed, so its widgets can still be read.
    EXPECT_EQ(form->c_pLabelTitle->text(), "Address list");
}

} // namespace
