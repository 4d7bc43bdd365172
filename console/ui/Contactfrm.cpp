/*
 * Shows the contact book as a frameless window, with a tree of units on the left and, on the
 * right, a list of the contacts of the current unit and every unit below it. Each time the program
 * shows the window, the tree is rebuilt from the stored units, and any change of the current tree
 * node rebuilds the list. Right presses open context menus whose entries are shown or hidden
 * according to what lies under the pointer. Each entry runs a unit or contact dialog, writes the
 * result through the ContactsDb calls, and then updates the tree or list. Every dialog and tip
 * goes through the replaceable ExecDialog and ShowTip members, and a left press on a number cell
 * passes the digits to CallNumberHandler.
 */
#include "console/ui/Contactfrm.h"

#include "console/ui/Contactunitfrm.h"
#include "console/ui/Contactuserfrm.h"
#include "console/ui/Msgtipfrm.h"
#include "console/ui/SkinFormKit.h"
#include "console/ui/SkinImageMap.h"
#include "console/ui/SkinPanel.h"
#include "core/Edition.h"
#include "core/EditionText.h"
#include "core/ui/PngResource.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <set>

using namespace zox::skin;

namespace {

// Column 0 of a list row carries the contact's id under kIdRole and its one-based row number under
// kNumberRole; each tree node carries its unit id under kIdRole.
constexpr int kIdRole = Qt::UserRole;
constexpr int kNumberRole = Qt::UserRole + 1;

// The contact rows, drawn by the window: parity colours, the selection, and the phone
// pictures in front of the two numbers.
class ContactRowDelegate : public QStyledItemDelegate {
public:
    // Both phone pictures are loaded once here and reused for every painted cell.
    explicit ContactRowDelegate(QTreeWidget *list) : QStyledItemDelegate(list), m_list(list)
    {
        m_mobile = LoadSkinPixmap(QStringLiteral("IMG_MOBILE_PHONE_16"));
        m_phone = LoadSkinPixmap(QStringLiteral("IMG_TELEPHONE_16"));
    }

    // Every cell is painted by hand. The row number is read from column 0, so all cells of a row
    // share one background: odd numbers are grey and even numbers white, so row 1 is grey and row
    // 2 white. A selected row takes the palette highlight only while the list has focus, and dark
    // grey otherwise.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QModelIndex first = index.siblingAtColumn(0);
        const int number = first.data(kNumberRole).toInt();
        QColor back = (number % 2) ? QColor(0xE0, 0xE0, 0xE0) : QColor(Qt::white);
        if (option.state & QStyle::State_Selected)
            back = m_list->hasFocus() ? option.palette.color(QPalette::Highlight) : QColor(0x80, 0x80, 0x80);
        p->fillRect(option.rect, back);
        QFont font(QString::fromUtf8(zox::edition::kFormFace));
        font.setPointSize(10);
        p->setFont(font);
        p->setPen(Qt::black);
        const QString text = index.data(Qt::DisplayRole).toString();
        const bool number_cell = index.column() == TContactForm::kColMobile || index.column() == TContactForm::kColPhone;
        QRect r = option.rect;
        // A number cell with text gets its 16-pixel picture 2 pixels in from the left, and its
        // text moves 28 pixels right; an empty number cell gets no picture and only the 2-pixel
        // inset.
        if (number_cell && !text.isEmpty()) {
            const QPixmap &pic = index.column() == TContactForm::kColMobile ? m_mobile : m_phone;
            p->drawPixmap(r.left() + 2, r.top() + 1, 16, 16, pic);
            r.setLeft(r.left() + 28);
        } else {
            r.setLeft(r.left() + 2);
        }
        // The texts start half the row's height less the list font's height below the
        // row top, then 3 pixels higher (not centred on the row's own font).
        r.setTop(option.rect.top() + (option.rect.height() - ListFontHeight()) / 2 - 3);
        // For example, with a 20-pixel row and the list's 13-pixel font, (20 - 13) / 2 - 3 is 0,
        // so the text is drawn from the row's top edge.
        p->drawText(r, Qt::AlignLeft | Qt::AlignTop, text);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // Rows are never shorter than 20 pixels, so the 16-pixel pictures drawn 1 pixel down fit
        // inside them.
        s.setHeight(std::max(s.height(), 20));
        return s;
    }

private:
    static QPixmap LoadSkinPixmap(const QString &name) { return QPixmap(QStringLiteral(":/img/") + name + ".png"); }
    int ListFontHeight() const
    {
        const QFont &f = m_list->font();
        // A pixel-sized font reports its height directly, and a point-sized one falls back to its
        // metrics height; the form gives the list a 13-pixel font.
        return f.pixelSize() > 0 ? f.pixelSize() : QFontMetrics(f).height();
    }

    QTreeWidget *m_list;
    QPixmap m_mobile, m_phone;
};

// The list's header, drawn by the window: each cell silver with a grey line down its
// right edge, its caption in the list's face without background, 5 pixels in and
// vertically centred less 2 pixels.
class ContactListHeader : public QHeaderView {
public:
    explicit ContactListHeader(QTreeWidget *list) : QHeaderView(Qt::Horizontal, list), m_list(list) {}

protected:
    void paintSection(QPainter *p, const QRect &rect, int logicalIndex) const override
    {
        if (!rect.isValid())
            return;
        // Saving and restoring the painter keeps this section's pen and font from carrying over
        // into the next section.
        p->save();
        p->fillRect(rect, QColor(0xC0, 0xC0, 0xC0));
        p->setPen(QColor(0x80, 0x80, 0x80));
        p->drawLine(rect.topRight(), rect.bottomRight());
        const QFont &font = m_list->font();
        const QFontMetrics metrics(font);
        p->setFont(font);
        p->setPen(Qt::black);
        // Example: in a 24-pixel section with a font 15 pixels high, top is (24 - 15) / 2 - 2 = 2
        // pixels below the section top, and the baseline sits one ascent below that.
        const int top = rect.top() + (rect.height() - metrics.height()) / 2 - 2;
        const QString caption = model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
        p->drawText(QPoint(rect.left() + 5, top + metrics.ascent()), caption);
        p->restore();
    }

private:
    QTreeWidget *m_list;
};

// Expands the node and, recursively, every node below it.
void ExpandAll(QTreeWidgetItem *node)
{
    node->setExpanded(true);
    for (int i = 0; i < node->childCount(); ++i)
        ExpandAll(node->child(i));
}

} // namespace

// Builds the title bar, the splitter with the tree and the list, the status strip with its resize
// grip, and both context menus. It then installs the event filters that route mouse presses and
// resizes to eventFilter.
TContactForm::TContactForm(QWidget *owner) : QWidget(owner, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("TContactForm"));
    setWindowTitle(ZoxQText(EN_ZOX_TEXT::ContactsTitle));
    setMinimumSize(950, 590);
    resize(950, 590);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    setPalette(pal);
    setAutoFillBackground(true);
    // By default a dialog runs modally and its exec result is returned, and a tip goes to
    // ShowMsgTip; both members can be replaced, and every dialog and tip in this form uses them.
    ExecDialog = [](QDialog &d) { return d.exec(); };
    ShowTip = [](const std::string &t) { ShowMsgTip(t); };

    m_pImageMap = new SkinImageMap(2, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The close picture only hides the window, so the tree and list stay until the next program
    // show reloads the tree.
    TitleBar title = MakeTitleBar(this, m_pImageMap, ZoxQText(EN_ZOX_TEXT::ContactsTitle), 10,
                                  [this] { OnImageCloseClick(); });
    c_pLabelTitle = title.caption;
    c_pLabelTitle->resize(300, 30);
    c_pImageClose = title.close;
    outer->addWidget(title.panel);
    title.panel->installEventFilter(this); // keeps the close picture at the right

    c_pRzSplitter = new QSplitter(Qt::Horizontal, this);
    c_pRzSplitter->setObjectName(QStringLiteral("c_pRzSplitter"));
    c_pRzSplitter->setHandleWidth(1);
    // Neither pane can be dragged to zero width across the one-pixel handle.
    c_pRzSplitter->setChildrenCollapsible(false);
    outer->addWidget(c_pRzSplitter, 1);

    auto *left = new QWidget(c_pRzSplitter);
    left->setObjectName(QStringLiteral("c_pPanelLeft"));
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(5, 5, 5, 5);
    c_pTreeView = new QTreeWidget(left);
    c_pTreeView->setObjectName(QStringLiteral("c_pTreeView"));
    c_pTreeView->setHeaderHidden(true);
    c_pTreeView->setIndentation(24);
    c_pTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    c_pTreeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    QFont treeFont(QString::fromUtf8(zox::edition::kFormFaceArial));
    treeFont.setPixelSize(13);
    c_pTreeView->setFont(treeFont);
    c_pTreeView->setStyleSheet(QStringLiteral("QTreeView { background: #C0C0C0; color: black; border: none; }"
                                              "QTreeView::item { height: 24px; }"
                                              "QTreeView::item:selected { background: #316AC5; color: white; }"));
    leftLayout->addWidget(c_pTreeView);

    auto *right = new QWidget(c_pRzSplitter);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    c_pListView = new QTreeWidget(right);
    c_pListView->setObjectName(QStringLiteral("c_pListView"));
    c_pListView->setRootIsDecorated(false);
    c_pListView->setUniformRowHeights(true);
    c_pListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    c_pListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    c_pListView->setSelectionMode(QAbstractItemView::SingleSelection);
    // The header and the delegate are both parented to the list, so they are deleted with it.
    c_pListView->setHeader(new ContactListHeader(c_pListView));
    c_pListView->setItemDelegate(new ContactRowDelegate(c_pListView));
    QFont listFont(QString::fromUtf8(zox::edition::kFormFaceArial));
    listFont.setPixelSize(13);
    c_pListView->setFont(listFont);
    c_pListView->setStyleSheet(QStringLiteral("QTreeWidget { background: #E6E6E6; border: none; }"));
    // Header clicks do nothing and no column stretches, so the fixed widths set in InitListColumns
    // hold.
    c_pListView->header()->setSectionsClickable(false);
    c_pListView->header()->setStretchLastSection(false);
    // A styled header takes its face from its style sheet: the list's.
    c_pListView->header()->setStyleSheet(
        QStringLiteral("QHeaderView { font-family: \"%1\"; font-size: 13px; }"
                       "QHeaderView::section { background: #C0C0C0; color: black; border: none;"
                       " border-right: 1px solid #808080; padding-left: 5px; padding-bottom: 2px; }")
            .arg(listFont.family()));
    // The list's menu comes through customContextMenuRequested, while the tree's menu is opened
    // from the mouse-press filter on its viewport.
    c_pListView->setContextMenuPolicy(Qt::CustomContextMenu);
    rightLayout->addWidget(c_pListView, 1);

    c_pPanelStatus = new TSkinPanel(right, QColor(0xC0, 0xC0, 0xC0));
    c_pPanelStatus->setObjectName(QStringLiteral("c_pPanelStatus"));
    // The 10-pixel strip exists only to hold the resize grip in its bottom-right corner.
    c_pPanelStatus->setFixedHeight(10);
    rightLayout->addWidget(c_pPanelStatus);
    c_pImageResize = new QLabel(c_pPanelStatus);
    c_pImageResize->setObjectName(QStringLiteral("c_pImageResize"));
    c_pImageResize->setFixedSize(10, 10);
    c_pImageResize->setCursor(Qt::SizeFDiagCursor);
    LoadPngResource(c_pImageResize, QStringLiteral("IMG_RESIZE_GRIP"));
    // Presses on the grip start a system resize, and resizes of the panel move the grip back to
    // its corner; eventFilter handles both.
    c_pImageResize->installEventFilter(this);
    c_pPanelStatus->installEventFilter(this);

    c_pRzSplitter->addWidget(left);
    c_pRzSplitter->addWidget(right);
    // The starting widths add up to the 950-pixel window, with 263 for the tree and 687 for the
    // list; any extra width is later shared 28 to 72.
    c_pRzSplitter->setSizes({263, 950 - 263});
    c_pRzSplitter->setStretchFactor(0, 28);
    c_pRzSplitter->setStretchFactor(1, 72);

    c_pPopupMenuTree = new QMenu(this);
    c_pPopMenuAddNode = c_pPopupMenuTree->addAction(ZoxQText(EN_ZOX_TEXT::ContactsTreeAdd));
    c_pPopMenuAddSubNode = c_pPopupMenuTree->addAction(ZoxQText(EN_ZOX_TEXT::ContactsTreeAddSub));
    c_pPopMenuEditNode = c_pPopupMenuTree->addAction(ZoxQText(EN_ZOX_TEXT::ContactsTreeEdit));
    c_pPopMenuDeleteNode = c_pPopupMenuTree->addAction(ZoxQText(EN_ZOX_TEXT::ContactsTreeDelete));
    connect(c_pPopMenuAddNode, &QAction::triggered, this, [this] { OnPopMenuAddNodeClick(); });
    connect(c_pPopMenuAddSubNode, &QAction::triggered, this, [this] { OnPopMenuAddSubNodeClick(); });
    connect(c_pPopMenuEditNode, &QAction::triggered, this, [this] { OnPopMenuEditNodeClick(); });
    connect(c_pPopMenuDeleteNode, &QAction::triggered, this, [this] { OnPopMenuDeleteNodeClick(); });

    c_pPopupMenuList = new QMenu(this);
    UseFormFace(c_pPopupMenuTree);
    UseFormFace(c_pPopupMenuList);
    c_pPopMenuNewItem = c_pPopupMenuList->addAction(ZoxQText(EN_ZOX_TEXT::ContactsListNew));
    c_pPopMenuEditItem = c_pPopupMenuList->addAction(ZoxQText(EN_ZOX_TEXT::ContactsListEdit));
    c_pPopMenuDeleteItem = c_pPopupMenuList->addAction(ZoxQText(EN_ZOX_TEXT::ContactsListDelete));
    c_pPopMenuDeleteAll = c_pPopupMenuList->addAction(ZoxQText(EN_ZOX_TEXT::ContactsListClear));
    connect(c_pPopMenuNewItem, &QAction::triggered, this, [this] { OnPopMenuNewItemClick(); });
    connect(c_pPopMenuEditItem, &QAction::triggered, this, [this] { OnPopMenuEditItemClick(); });
    connect(c_pPopMenuDeleteItem, &QAction::triggered, this, [this] { OnPopMenuDeleteItemClick(); });
    connect(c_pPopMenuDeleteAll, &QAction::triggered, this, [this] { OnPopMenuDeleteAllClick(); });
    // Entry visibility is decided just before the menu appears, from the list's current selection.
    connect(c_pListView, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        OnPopupMenuListPopup();
        c_pPopupMenuList->popup(c_pListView->viewport()->mapToGlobal(pos));
    });

    // Any change of the current tree node, whether by click, keyboard or code, rebuilds the list.
    connect(c_pTreeView, &QTreeWidget::currentItemChanged, this, [this] { OnTreeViewChange(); });
    // Presses on both viewports pass through eventFilter before the views handle them.
    c_pTreeView->viewport()->installEventFilter(this);
    c_pListView->viewport()->installEventFilter(this);

    InitListColumns();
}

// Column 0 holds the row number and has no caption; the widths are in pixels, in the order number,
// name, position, mobile, telephone.
void TContactForm::InitListColumns()
{
    c_pListView->setColumnCount(kColCount);
    c_pListView->setHeaderLabels({QString(), ZoxQText(EN_ZOX_TEXT::ContactsColName),
                                  ZoxQText(EN_ZOX_TEXT::ContactsColPosition), ZoxQText(EN_ZOX_TEXT::ContactsColMobile),
                                  ZoxQText(EN_ZOX_TEXT::ContactsColTelephone)});
    const int widths[kColCount] = {45, 120, 200, 150, 150};
    for (int c = 0; c < kColCount; ++c)
        c_pListView->setColumnWidth(c, widths[c]);
}

// Only a show asked for by the program reloads the tree; a spontaneous show event from the window
// system, such as a restore from minimized, leaves it as it is.
void TContactForm::showEvent(QShowEvent *event)
{
    if (!event->spontaneous())
        OnFormShow();
    QWidget::showEvent(event);
}

// Unit id 0 stands for no superior, the same value the unit dialog stores for none, so loading
// starts with the top-level units.
void TContactForm::OnFormShow()
{
    c_pTreeView->clear();
    LoadUnitTree(0, nullptr);
}

void TContactForm::LoadUnitTree(int parentId, QTreeWidgetItem *parentNode)
{
    // Walks down from the top-level units; a unit met twice (a loop written into the
    // file by another program) is not followed again.
    std::set<int> seen;
    std::function<void(int, QTreeWidgetItem *)> load = [&](int id, QTreeWidgetItem *node) {
        std::vector<CONTACT_UNIT_ITEM> units;
        // If loading one unit's children fails, that node is left without children and the walk
        // carries on with its siblings.
        if (ContactsDbLoadChildUnits(id, &units) != 0)
            return;
        for (const auto &u : units) {
            if (!seen.insert(u.id).second)
                continue;
            // A null parent puts the new node at the tree's top level.
            auto *child = node ? new QTreeWidgetItem(node) : new QTreeWidgetItem(c_pTreeView);
            child->setText(0, QString::fromStdString(u.name));
            child->setData(0, kIdRole, u.id);
            load(u.id, child);
            // Each top-level branch is expanded once, after all of its nodes exist.
            if (!node)
                ExpandAll(child);
        }
    };
    load(parentId, parentNode);
}

void TContactForm::OnImageCloseClick() { hide(); }

// Returns 0 when no tree node is current, the same value used for no superior.
int TContactForm::SelectedUnitId() const
{
    QTreeWidgetItem *node = c_pTreeView->currentItem();
    return node ? node->data(0, kIdRole).toInt() : 0;
}

// Searches each top-level branch depth first; the first node whose stored id matches is returned,
// and null means the id is not in the tree.
QTreeWidgetItem *TContactForm::FindUnitNode(int id) const
{
    std::function<QTreeWidgetItem *(QTreeWidgetItem *)> find = [&](QTreeWidgetItem *n) -> QTreeWidgetItem * {
        if (n->data(0, kIdRole).toInt() == id)
            return n;
        for (int i = 0; i < n->childCount(); ++i)
            if (auto *hit = find(n->child(i)))
                return hit;
        return nullptr;
    };
    for (int i = 0; i < c_pTreeView->topLevelItemCount(); ++i)
        if (auto *hit = find(c_pTreeView->topLevelItem(i)))
            return hit;
    return nullptr;
}

void TContactForm::OnTreeViewChange() { RebuildList(); }

void TContactForm::RebuildList()
{
    c_pListView->clear();
    if (QTreeWidgetItem *node = c_pTreeView->currentItem())
        ListUnitContacts(node);
}

// Lists this unit's contacts and then, depth first, those of every unit below it, so a top-level
// unit shows its whole branch. A node whose id is 0 or less adds no rows, but its children are
// still walked.
void TContactForm::ListUnitContacts(QTreeWidgetItem *node)
{
    if (!node)
        return;
    const int id = node->data(0, kIdRole).toInt();
    if (id > 0) {
        std::vector<CONTACT_USER_ITEM> contacts;
        ContactsDbLoadContacts(id, &contacts);
        for (const auto &c : contacts)
            AddListRow(c);
    }
    for (int i = 0; i < node->childCount(); ++i)
        ListUnitContacts(node->child(i));
}

// Rows are numbered in the order they are added, across all units. The third row added gets number
// 3, shown as "  3", and because 3 is odd the delegate paints it grey.
void TContactForm::AddListRow(const CONTACT_USER_ITEM &c)
{
    const int number = c_pListView->topLevelItemCount() + 1;
    auto *row = new QTreeWidgetItem(c_pListView);
    row->setText(kColNumber, QStringLiteral("  ") + QString::number(number));
    row->setData(kColNumber, kIdRole, c.id);
    row->setData(kColNumber, kNumberRole, number);
    row->setText(kColName, QString::fromStdString(c.name));
    row->setText(kColPosition, QString::fromStdString(c.position));
    row->setText(kColMobile, QString::fromStdString(c.mobile));
    row->setText(kColPhone, QString::fromStdString(c.phone));
}

// Handles right presses only. A press on a node makes that node current, which rebuilds the list,
// and the menu offers sub-unit, edit and delete. A press on empty space leaves the current node
// unchanged and offers only a new top-level unit.
void TContactForm::OnTreeViewMouseDown(Qt::MouseButton button, QPoint pos)
{
    if (button != Qt::RightButton)
        return;
    QTreeWidgetItem *node = c_pTreeView->itemAt(pos);
    if (node)
        c_pTreeView->setCurrentItem(node);
    c_pPopMenuAddNode->setVisible(!node);
    c_pPopMenuAddSubNode->setVisible(node != nullptr);
    c_pPopMenuEditNode->setVisible(node != nullptr);
    c_pPopMenuDeleteNode->setVisible(node != nullptr);
    c_pPopupMenuTree->popup(c_pTreeView->viewport()->mapToGlobal(pos));
}

// Edit and delete are offered only when a row is current and selected; otherwise new and clear-all
// are offered.
void TContactForm::OnPopupMenuListPopup()
{
    const bool row = c_pListView->currentItem() != nullptr && c_pListView->currentItem()->isSelected();
    c_pPopMenuEditItem->setVisible(row);
    c_pPopMenuDeleteItem->setVisible(row);
    c_pPopMenuNewItem->setVisible(!row);
    c_pPopMenuDeleteAll->setVisible(!row);
}

// The confirmation counts only when the dialog ends with result 1, the code that the dialogs here
// use for OK.
bool TContactForm::AskDelete(const char *question)
{
    TMsgTipForm ask(this, question);
    return ExecDialog(ask) == 1;
}

// The dialog gets id 0, so its superior list offers only none and the new unit goes to the top
// level. An insert result below 1 shows the duplicate tip and adds nothing; otherwise the node
// takes its id from added.
void TContactForm::OnPopMenuAddNodeClick()
{
    TContactUnitForm dlg(this, 0, true, std::string(), 0);
    if (ExecDialog(dlg) != 1)
        return;
    CONTACT_UNIT_ITEM item, added;
    dlg.GetUnitItem(&item);
    if (ContactsDbInsertUnit(&item, &added) < 1) {
        ShowTip(ZoxText(EN_ZOX_TEXT::ContactsUnitDuplicate));
        return;
    }
    auto *node = new QTreeWidgetItem(c_pTreeView);
    node->setText(0, QString::fromStdString(item.name));
    node->setData(0, kIdRole, added.id);
}

// The current node's name and id go to the dialog, which offers that node as the only superior.
// The new node is then appended under it without reloading the tree.
void TContactForm::OnPopMenuAddSubNodeClick()
{
    QTreeWidgetItem *parent = c_pTreeView->currentItem();
    if (!parent)
        return;
    TContactUnitForm dlg(this, 0, true, parent->text(0).toStdString(), parent->data(0, kIdRole).toInt());
    if (ExecDialog(dlg) != 1)
        return;
    CONTACT_UNIT_ITEM item, added;
    dlg.GetUnitItem(&item);
    if (ContactsDbInsertUnit(&item, &added) <= 0) {
        ShowTip(ZoxText(EN_ZOX_TEXT::ContactsUnitDuplicate));
        return;
    }
    auto *node = new QTreeWidgetItem(parent);
    node->setText(0, QString::fromStdString(item.name));
    node->setData(0, kIdRole, added.id);
}

void TContactForm::OnPopMenuEditNodeClick()
{
    QTreeWidgetItem *node = c_pTreeView->currentItem();
    if (!node)
        return;
    const int id = node->data(0, kIdRole).toInt();
    CONTACT_UNIT_ITEM unit;
    // The -1 marks the record as unread, so a lookup that returns 0 without filling it is still
    // refused by the id check.
    unit.id = -1;
    if (ContactsDbGetUnit(id, &unit) != 0 || unit.id != id)
        return;
    TContactUnitForm dlg(this, unit.parent, false, unit.name, unit.id);
    if (ExecDialog(dlg) != 1)
        return;
    CONTACT_UNIT_ITEM changed;
    dlg.GetUnitItem(&changed);
    // Nothing is written when the dialog returns the same name and the same superior.
    if (changed.parent == unit.parent && changed.name == unit.name)
        return;
    if (ContactsDbUpdateUnit(&changed) <= 0)
        return;
    node->setText(0, QString::fromStdString(changed.name));
    // A rename alone ends here; a new superior also moves the node.
    if (changed.parent == unit.parent)
        return;
    // Superior 0 means the top level, so newParent stays null and no search is made.
    QTreeWidgetItem *newParent = changed.parent > 0 ? FindUnitNode(changed.parent) : nullptr;
    if (changed.parent > 0 && !newParent) {
        OnFormShow(); // the new superior is not in the tree: show the book as stored
        return;
    }
    // Taking the node out can move the current item elsewhere, so whether it was current is noted
    // first and restored after re-insertion; its whole branch moves with it.
    const bool wasCurrent = c_pTreeView->currentItem() == node;
    QTreeWidgetItem *oldParent = node->parent();
    QTreeWidgetItem *taken = oldParent ? oldParent->takeChild(oldParent->indexOfChild(node))
                                       : c_pTreeView->takeTopLevelItem(c_pTreeView->indexOfTopLevelItem(node));
    if (newParent)
        newParent->addChild(taken);
    else
        c_pTreeView->addTopLevelItem(taken);
    ExpandAll(taken);
    if (wasCurrent)
        c_pTreeView->setCurrentItem(taken);
}

// The node and everything below it are removed from the tree only when the store returns 0 for the
// delete.
void TContactForm::OnPopMenuDeleteNodeClick()
{
    QTreeWidgetItem *node = c_pTreeView->currentItem();
    if (!node || !AskDelete(ZoxText(EN_ZOX_TEXT::ContactsDeleteQuestion)))
        return;
    if (ContactsDbDeleteUnit(node->data(0, kIdRole).toInt()) != 0)
        return;
    delete node;
}

// Needs a current unit. The dialog opens in new mode with that unit's id, and after the insert the
// whole list is rebuilt so the new contact gets its place and number.
void TContactForm::OnPopMenuNewItemClick()
{
    const int unitId = SelectedUnitId();
    if (!c_pTreeView->currentItem())
        return;
    TContactUserForm dlg(this, nullptr, unitId, true);
    if (ExecDialog(dlg) != 1)
        return;
    CONTACT_USER_ITEM c;
    dlg.GetContact(&c);
    if (ContactsDbInsertContact(&c) < 1) {
        ShowTip(ZoxText(EN_ZOX_TEXT::ContactsUserDuplicate));
        return;
    }
    RebuildList();
}

// The contact is reread from the store by the id kept on the row; the same -1 check used for units
// refuses a record that was not filled.
void TContactForm::OnPopMenuEditItemClick()
{
    QTreeWidgetItem *row = c_pListView->currentItem();
    if (!row)
        return;
    const int id = row->data(kColNumber, kIdRole).toInt();
    CONTACT_USER_ITEM c;
    c.id = -1;
    if (ContactsDbGetContact(id, &c) != 0 || c.id != id)
        return;
    TContactUserForm dlg(this, &c, c.unit, false);
    if (ExecDialog(dlg) != 1)
        return;
    CONTACT_USER_ITEM changed;
    dlg.GetContact(&changed);
    if (ContactsDbUpdateContact(&changed) < 1) {
        ShowTip(ZoxText(EN_ZOX_TEXT::ContactsUserDuplicate));
        return;
    }
    RebuildList();
}

void TContactForm::OnPopMenuDeleteItemClick()
{
    QTreeWidgetItem *row = c_pListView->currentItem();
    if (!row || !AskDelete(ZoxText(EN_ZOX_TEXT::ContactsDeleteQuestion)))
        return;
    if (ContactsDbDeleteContact(row->data(kColNumber, kIdRole).toInt()) != 0)
        return;
    // The neighbour to select is chosen before the row is deleted: the next row, or else the
    // previous one. With three rows, deleting index 2 picks index 1, and deleting the only row
    // leaves nothing selected.
    const int index = c_pListView->indexOfTopLevelItem(row);
    const int count = c_pListView->topLevelItemCount();
    QTreeWidgetItem *next = nullptr;
    if (index + 1 < count)
        next = c_pListView->topLevelItem(index + 1);
    else if (index > 0)
        next = c_pListView->topLevelItem(index - 1);
    delete row;
    if (next)
        c_pListView->setCurrentItem(next);
}

// Needs a current unit and a confirmation. It passes that unit's id to the store and rebuilds the
// list only when the store returns 0.
void TContactForm::OnPopMenuDeleteAllClick()
{
    if (!c_pTreeView->currentItem() || !AskDelete(ZoxText(EN_ZOX_TEXT::ContactsDeleteAllQuestion)))
        return;
    if (ContactsDbDeleteUnitContacts(SelectedUnitId()) != 0)
        return;
    RebuildList();
}

// A left press on a non-empty mobile or telephone cell places a call; the column is found from the
// header at the press's x position.
void TContactForm::OnListViewMouseDown(Qt::MouseButton button, QPoint pos)
{
    if (button != Qt::LeftButton)
        return;
    // The row and the column under the pointer.
    QTreeWidgetItem *row = c_pListView->itemAt(pos);
    if (!row)
        return;
    const int column = c_pListView->header()->logicalIndexAt(pos.x());
    if (column != kColMobile && column != kColPhone)
        return;
    const std::string number = row->text(column).toStdString();
    if (!number.empty())
        CallNumber(number);
}

// Hyphens are stripped, so "12-34" becomes "1234". A number made only of hyphens leaves nothing to
// call, and no call is made either when no handler is set.
void TContactForm::CallNumber(const std::string &number)
{
    std::string digits;
    for (char ch : number)
        if (ch != '-')
            digits += ch;
    if (CallNumberHandler && !digits.empty())
        CallNumberHandler(this, digits);
}

// Pins the grip to the status panel's bottom-right corner; since both are 10 pixels high, the grip
// sits at y 0.
void TContactForm::PlaceResizeGrip()
{
    c_pImageResize->move(c_pPanelStatus->width() - c_pImageResize->width(),
                         c_pPanelStatus->height() - c_pImageResize->height());
}

// The grip is hidden while the window is maximized and shown again in any other state.
void TContactForm::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange)
        c_pImageResize->setVisible(!(windowState() & Qt::WindowMaximized));
    QWidget::changeEvent(event);
}

bool TContactForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == c_pTreeView->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto *me = static_cast<QMouseEvent *>(event);
        OnTreeViewMouseDown(me->button(), me->position().toPoint());
        // Right presses are swallowed, so the tree's own press handling does not run after the
        // menu opens; left presses go on to the tree.
        return me->button() == Qt::RightButton;
    }
    if (watched == c_pListView->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto *me = static_cast<QMouseEvent *>(event);
        // The row under the pointer becomes the selected row before it is called.
        if (QTreeWidgetItem *row = c_pListView->itemAt(me->position().toPoint()))
            c_pListView->setCurrentItem(row);
        OnListViewMouseDown(me->button(), me->position().toPoint());
        // The press is passed on, so the list still handles it as usual.
        return false;
    }
    if (watched == c_pPanelStatus && event->type() == QEvent::Resize) {
        PlaceResizeGrip();
        return false;
    }
    if (watched == c_pImageResize && event->type() == QEvent::MouseButtonPress) {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() == Qt::LeftButton && windowHandle())
            windowHandle()->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
        // Every press on the grip is consumed, whichever button is used.
        return true;
    }
    // The filter installed on the title panel lands here; it pins the close picture to the panel's
    // right edge at y 0.
    if (watched == c_pImageClose->parentWidget() && event->type() == QEvent::Resize) {
        c_pImageClose->move(c_pImageClose->parentWidget()->width() - c_pImageClose->width(), 0);
        return false;
    }
    return QWidget::eventFilter(watched, event);
}
