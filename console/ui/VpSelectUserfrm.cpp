#include "console/ui/VpSelectUserfrm.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "console/MainListCache.h"
#include "console/ui/SkinFormKit.h"
#include "console/ui/SkinImageMap.h"
#include "console/ui/SkinPanel.h"
#include "core/EditionText.h"
#include "core/NumberUtils.h"

using namespace zox::skin;

namespace {

constexpr int kWidth = 580;
constexpr int kHeight = 400;
constexpr int kBottomHeight = 40;
const QColor kTitleColour(0, 45, 62);
const QColor kPanelColour(0, 28, 39);

const char *const kListStyle =
    "QListWidget { background: #001C27; color: #FFFFFF; border: 1px solid #2A4A57; }"
    "QListWidget::item { height: 20px; }"
    "QListWidget::item:selected { background: #1F6E8C; }";

QListWidget *NewList(QWidget *parent, const char *name, const QRect &r)
{
    auto *l = new QListWidget(parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(r);
    // Both lists allow Shift and Ctrl multi-selection, so Add and Remove act on several entries at
    // once.
    l->setSelectionMode(QAbstractItemView::ExtendedSelection);
    l->setStyleSheet(QLatin1String(kListStyle));
    return l;
}

} // namespace

TVpSelectUserForm::TVpSelectUserForm(QWidget *owner, IMainListCache *cache) : QDialog(owner), m_cache(cache)
{
    setObjectName(QStringLiteral("TVpSelectUserForm"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setModal(true);
    setFixedSize(kWidth, kHeight);
    QFont font(QString::fromUtf8(zox::edition::kFormFace));
    // A pixel size rather than a point size keeps the 12-pixel text the same at any screen dpi.
    font.setPixelSize(12);
    setFont(font);
    InitImageMap();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    TitleBar title = MakeTitleBar(this, m_pImageMap, ZoxQText(EN_ZOX_TEXT::VpSelectUserTitle), 10,
                                  [this] { OnImageCloseClick(); }, zox::edition::kFormTitleFaceSong);
    title.caption->resize(200, 30);
    title.close->move(kWidth - 30, 0);
    title.close->setToolTip(ZoxQText(EN_ZOX_TEXT::CloseHint));
    c_pLabelTitle = title.caption;
    c_pImageClose = title.close;
    outer->addWidget(title.panel);

    auto *middle = new TSkinPanel(this, kPanelColour);
    middle->setObjectName(QStringLiteral("c_pPanelMiddle"));
    // Only the middle panel stretches; the title bar and the 40-pixel bottom keep their heights.
    outer->addWidget(middle, 1);
    auto *bottom = new TSkinPanel(this, kPanelColour);
    bottom->setObjectName(QStringLiteral("c_pPanelBottom"));
    bottom->setFixedHeight(kBottomHeight);
    outer->addWidget(bottom);

    c_pComboBoxGroup = new QComboBox(middle);
    c_pComboBoxGroup->setObjectName(QStringLiteral("c_pComboBoxGroup"));
    c_pComboBoxGroup->setGeometry(15, 8, 230, 24);
    c_pComboBoxGroup->setToolTip(ZoxQText(EN_ZOX_TEXT::VpSelectUserGroupHint));
    {
        QFont comboFont(QString::fromUtf8(zox::edition::kVpSelectGroupFace));
        comboFont.setPixelSize(12);
        c_pComboBoxGroup->setFont(comboFont);
    }
    c_pComboBoxGroup->setEditable(false);
    // activated fires only when the user picks an entry, not for setCurrentIndex, so OnFormShow
    // loads the first group's users itself.
    connect(c_pComboBoxGroup, &QComboBox::activated, this, [this] { OnGroupChange(); });
    c_pListBoxGroupUser = NewList(middle, "c_pListBoxGroupUser", QRect(15, 40, 230, 281));
    c_pListBoxSelectUser = NewList(middle, "c_pListBoxSelectUser", QRect(335, 27, 230, 295));
    connect(c_pListBoxGroupUser, &QListWidget::itemSelectionChanged, this, [this] { OnListBoxGroupUserClick(); });
    connect(c_pListBoxSelectUser, &QListWidget::itemSelectionChanged, this, [this] { OnListBoxSelectUserClick(); });
    c_pLabelUserSelected = new QLabel(middle);
    c_pLabelUserSelected->setObjectName(QStringLiteral("c_pLabelUserSelected"));
    c_pLabelUserSelected->setGeometry(335, 8, 230, 16);
    c_pLabelUserSelected->setStyleSheet(QStringLiteral("color: #FFFFFF; background: transparent;"));

    c_pImageAdd = MakePictureButton(middle, m_pImageMap, QRect(258, 116, 65, 24), kGrayButton,
                                    ZoxQText(EN_ZOX_TEXT::VpSelectUserAdd), &c_pLabelAdd, [this] { OnAddClick(); });
    c_pImageRemove = MakePictureButton(middle, m_pImageMap, QRect(258, 161, 65, 24), kGrayButton,
                                       ZoxQText(EN_ZOX_TEXT::VpSelectUserRemove), &c_pLabelRemove,
                                       [this] { OnRemoveClick(); });
    c_pImageOk = MakePictureButton(bottom, m_pImageMap, QRect(432, 7, 60, 24), kGreenButton, ZoxQText(EN_ZOX_TEXT::Ok),
                                   &c_pLabelOk, [this] { OnImageOkClick(); });
    c_pImageCancel = MakePictureButton(bottom, m_pImageMap, QRect(505, 7, 60, 24), kGrayButton,
                                       ZoxQText(EN_ZOX_TEXT::Cancel), &c_pLabelCancel, [this] { OnImageCancelClick(); });
    InitControls();
}

void TVpSelectUserForm::InitImageMap() { m_pImageMap = new SkinImageMap(5, this); }

void TVpSelectUserForm::InitControls()
{
    // Every picture button starts with status 1, the status SetAddEnabled gives an enabled button;
    // UpdateControls then sets Add and Remove to match the lists.
    for (QLabel *p : {c_pImageClose, c_pImageOk, c_pImageCancel, c_pImageAdd, c_pImageRemove})
        m_pImageMap->SetImageCtrlStatus(p, 1);
}

void TVpSelectUserForm::ExcludeUser(const std::string &number)
{
    // An empty number is ignored, and a number already excluded is not stored twice.
    if (!number.empty() && !IsExcludedUser(number))
        m_excluded.push_back(number);
}

bool TVpSelectUserForm::IsExcludedUser(const std::string &number) const
{
    // An empty number never counts as excluded.
    return !number.empty() && std::find(m_excluded.begin(), m_excluded.end(), number) != m_excluded.end();
}

void TVpSelectUserForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Centring and reloading happen on every show; the chosen list keeps its entries from the
    // previous showing.
    CentreOnOwner(this);
    OnFormShow();
}

void TVpSelectUserForm::OnFormShow()
{
    LoadGroups();
    // This holds after every LoadGroups, which always puts the all-users entry first, so each show
    // starts with every user listed.
    if (c_pComboBoxGroup->count() > 0) {
        c_pComboBoxGroup->setCurrentIndex(0);
        LoadGroupUsers(m_groupIds[0]);
    }
    UpdateControls();
}

void TVpSelectUserForm::LoadGroups()
{
    // The combo entries and m_groupIds are rebuilt together, so combo index i always maps to
    // m_groupIds[i].
    c_pComboBoxGroup->clear();
    m_groupIds.clear();
    c_pComboBoxGroup->addItem(ZoxQText(EN_ZOX_TEXT::AllUserGroup));
    m_groupIds.push_back(kAllUsers);
    std::vector<ST_ZOX_SYSTEM_GROUP> groups;
    // A null cache or a non-zero return leaves only the all-users entry.
    if (m_cache && m_cache->GetSystemGroups(groups) == 0)
        for (const ST_ZOX_SYSTEM_GROUP &g : groups) {
            c_pComboBoxGroup->addItem(QString::fromStdString(g.groupName));
            m_groupIds.push_back(int(g.groupId));
        }
}

void TVpSelectUserForm::LoadGroupUsers(int groupId)
{
    // The list is cleared before the checks, so a null cache or a failed read leaves it empty.
    c_pListBoxGroupUser->clear();
    std::vector<ST_ZOX_SYSTEM_USER> users;
    if (!m_cache)
        return;
    // The all-users id selects the full user list; any other id selects that group's members.
    const int rc = groupId == kAllUsers ? m_cache->GetSystemUsers(users) : m_cache->GetGroupMembers(uint32_t(groupId), users);
    if (rc != 0)
        return;
    for (const ST_ZOX_SYSTEM_USER &u : users) {
        // Users with regState 0 or 3, priority 4, or an excluded number are left out.
        if (u.regState == 0 || u.regState == 3 || u.priority == 4 || IsExcludedUser(u.userNumber))
            continue;
        auto *item = new QListWidgetItem(QString::fromStdString(MakeDisplayName(u.userNumber, u.displayName)));
        // The display text shows number and name together; the bare number is kept under
        // Qt::UserRole for GetSelectedUsers.
        item->setData(Qt::UserRole, QString::fromStdString(u.userNumber));
        c_pListBoxGroupUser->addItem(item);
    }
}

void TVpSelectUserForm::OnGroupChange()
{
    const int i = c_pComboBoxGroup->currentIndex();
    // This guards the -1 index of an empty combo box and any index past m_groupIds.
    if (i < 0 || i >= int(m_groupIds.size()))
        return;
    LoadGroupUsers(m_groupIds[std::size_t(i)]);
    UpdateControls();
}

namespace {

// Entries are matched by display text, so an available user counts as already chosen when an entry
// with the same text is in the chosen list.
bool ListHolds(const QListWidget *list, const QString &text)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == text)
            return true;
    return false;
}

} // namespace

void TVpSelectUserForm::UpdateControls()
{
    const int count = c_pListBoxSelectUser->count();
    // The label reads the prefix text followed by, for example, 3/16.
    c_pLabelUserSelected->setText(ZoxQText(EN_ZOX_TEXT::ForwardSelectedUsers) + QString::number(count) + "/" +
                                  QString::number(kMaxSelected));
    bool canAdd = false;
    // With 16 entries chosen, Add stays disabled. Otherwise the loop stops at the first selected
    // available user not yet chosen.
    if (count < kMaxSelected)
        for (int i = 0; i < c_pListBoxGroupUser->count() && !canAdd; ++i) {
            const QListWidgetItem *item = c_pListBoxGroupUser->item(i);
            canAdd = item->isSelected() && !ListHolds(c_pListBoxSelectUser, item->text());
        }
    SetAddEnabled(canAdd);
    SetRemoveEnabled(!c_pListBoxSelectUser->selectedItems().isEmpty());
}

void TVpSelectUserForm::SetAddEnabled(bool on)
{
    c_pImageAdd->setEnabled(on);
    c_pLabelAdd->setEnabled(on);
    m_pImageMap->SetImageCtrlStatus(c_pImageAdd, on ? 1 : 0);
}

void TVpSelectUserForm::SetRemoveEnabled(bool on)
{
    c_pImageRemove->setEnabled(on);
    c_pLabelRemove->setEnabled(on);
    m_pImageMap->SetImageCtrlStatus(c_pImageRemove, on ? 1 : 0);
}

bool TVpSelectUserForm::IsAddEnabled() const { return c_pImageAdd->isEnabled(); }

bool TVpSelectUserForm::IsRemoveEnabled() const { return c_pImageRemove->isEnabled(); }

void TVpSelectUserForm::OnAddClick()
{
    // This returns when Add is disabled, for example when the chosen list is full or nothing
    // addable is selected.
    if (!IsAddEnabled())
        return;
    for (int i = 0; i < c_pListBoxGroupUser->count(); ++i) {
        const QListWidgetItem *item = c_pListBoxGroupUser->item(i);
        if (item->isSelected() && !ListHolds(c_pListBoxSelectUser, item->text())) {
            auto *copy = new QListWidgetItem(item->text());
            copy->setData(Qt::UserRole, item->data(Qt::UserRole));
            c_pListBoxSelectUser->addItem(copy);
        }
        // The cap is checked after each entry. With 14 chosen and five addable users selected, two
        // are copied, the count reaches 16, and the loop stops.
        if (c_pListBoxSelectUser->count() >= kMaxSelected)
            break;
    }
    UpdateControls();
}

void TVpSelectUserForm::OnRemoveClick()
{
    // The loop walks backwards, so takeItem does not shift entries that have not been visited yet.
    // takeItem gives up the item, so it is deleted here.
    for (int i = c_pListBoxSelectUser->count() - 1; i >= 0; --i)
        if (c_pListBoxSelectUser->item(i)->isSelected())
            delete c_pListBoxSelectUser->takeItem(i);
    UpdateControls();
}

void TVpSelectUserForm::GetSelectedUsers(std::vector<std::string> &numbers) const
{
    // Numbers are appended to the caller's vector without clearing it first, and entries with an
    // empty number are skipped.
    for (int i = 0; i < c_pListBoxSelectUser->count(); ++i) {
        // The number travels with the entry; its text is only what the dispatcher saw.
        const std::string number = c_pListBoxSelectUser->item(i)->data(Qt::UserRole).toString().toStdString();
        if (!number.empty())
            numbers.push_back(number);
    }
}

void TVpSelectUserForm::keyPressEvent(QKeyEvent *event)
{
    // Neither Esc nor Enter closes the dialog.
    event->accept();
}
