#pragma once
// What the call operations ask of the main window (the selection, the cache, a free
// tile, the user picker, the chat program), and the window's side of what they tell
// through the console core: the status panes, the add-to menu and the call progress
// panel; with the dial pad. Owned by the main window (console/ui/MainfrmOperations.cpp).
#include "console/CurrentSelection.h"
#include "console/MainListCache.h"
#include "console/ui/Callprogressfrm.h"
#include "console/ui/Dialpanelfrm.h"
#include "console/ui/MainDispatchHost.h"
#include "console/ui/Mainfrm.h"
#include "console/ui/SkinPanel.h"
#include "console/ContactsDb.h"
#include "console/ConsoleCore.h"
#include "core/EditionText.h"
#include "core/Log.h"
#include "core/ProcessUtils.h"
#include "core/SessionIdentity.h"
#include "core/net/NetFacade.h"
#include "dispatch/CallOperations.h"

#include <QAction>
#include <QCursor>
#include <QPointer>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>

class CMainOperationsHost : public ICallOperationsHost {
public:
    explicit CMainOperationsHost(TMainForm &form) : m_form(form) {}
    // The panel and the dial pad are children of the prompt panel only while docked.
    ~CMainOperationsHost() override
    {
        for (const QMetaObject::Connection &c : m_followed)
            QObject::disconnect(c);
        delete m_pCallProgress;
        delete m_pDialPanel;
    }

    CDispatchLineTable &Lines() override { return m_form.Core().Lines(); }
    IDispatchSessionHost &SessionHost() override { return m_form.DispatchHost(); }
    const ST_ZOX_CURRENT_SELECTION &Selection() const override { return CurrentSelection; }
    std::string OwnNumber() const override { return g_strOwnNumber.Get(); }

    int GetSystemGroups(std::vector<ST_ZOX_SYSTEM_GROUP> &groups) override
    {
        groups.clear();
        IMainListCache *cache = m_form.Core().ListCache();
        return cache ? cache->GetSystemGroups(groups) : -1;
    }
    int GetGroupMembers(uint32_t groupId, std::vector<ST_ZOX_SYSTEM_USER> &users) override
    {
        users.clear();
        IMainListCache *cache = m_form.Core().ListCache();
        return cache ? cache->GetGroupMembers(groupId, users) : -1;
    }
    int GetUsersByCallRef(const std::string &callRef, std::vector<ST_ZOX_SYSTEM_USER> &users) override
    {
        users.clear();
        IMainListCache *cache = m_form.Core().ListCache();
        return cache ? cache->GetUsersByCallRef(callRef, users) : -1;
    }

    IDispatchTile *GetFreeVideoWindow() override { return m_form.GetFreeVideoWindow(); }

    bool IsBridgeReady() const override { return m_form.Core().IsBridgeReady(); }
    bool PlayVideo(int targetType, const std::string &number) override
    {
        return m_form.Core().Video().PlayVideo(targetType, number, m_form.GetFreeVideoWindow());
    }
    bool PickUserToAdd(std::string &number, std::string &name) override
    {
        if (!m_picker) {
            WriteLog("main: no user picker to add a user.");
            return false;
        }
        return m_picker(number, name);
    }
    bool FileExists(const std::string &path) const override
    {
        const QFileInfo f(QString::fromStdString(path));
        return f.exists() && f.isFile();
    }
    bool StartProgram(const std::string &path, const std::vector<std::string> &arguments) override
    {
        // The chat program holds none of the console's descriptors (its database links,
        // sockets and log).
        const bool ok = StartDetachedProcess(path, arguments, QDir::currentPath().toStdString());
        if (!ok)
            WriteLog("main: failed to start %s!", path.c_str());
        return ok;
    }
    std::string WorkingDirectory() const override { return QDir::currentPath().toStdString(); }
    void RunLater(int ms, std::function<void()> action) override
    {
        QTimer::singleShot(ms, &m_form, std::move(action));
    }

    // The window shows what the operations tell through the core (until this host goes).
    void FollowOperations(CConsoleCore &core)
    {
        TMainForm *form = &m_form;
        m_followed = {
            QObject::connect(&core, &CConsoleCore::dispatchStatusShown, form,
                             [form](int32_t kind, const std::string &object, const std::string &speaker) {
                                 form->ShowDispatchStatus(kind, object, speaker);
                             }),
            QObject::connect(&core, &CConsoleCore::addToMenuShown, form,
                             [this](const std::vector<ST_ZOX_ADDTO_ITEM> &items) { ShowAddToMenu(items); }),
            QObject::connect(&core, &CConsoleCore::callProgressShown, form,
                             [this](const std::string &number) { ShowProgressPanel(number); }),
            QObject::connect(&core, &CConsoleCore::callProgressStatusChanged, form,
                             [this](const std::string &text, int32_t mode) { SetProgressStatus(text, mode); }),
            QObject::connect(&core, &CConsoleCore::callProgressHidden, form, [this] { HideProgressPanel(); }),
        };
    }

    void ShowAddToMenu(const std::vector<ST_ZOX_ADDTO_ITEM> &items)
    {
        QMenu *menu = AddToMenuCreated();
        menu->clear();
        if (items.empty())
            return;
        for (const ST_ZOX_ADDTO_ITEM &i : items) {
            if (i.separator) {
                menu->addSeparator();
                continue;
            }
            QAction *a = menu->addAction(QString::fromStdString(i.caption));
            a->setData(QVariant::fromValue<uint>(i.tag));
        }
        // Beside the clicked button: 2 pixels right of it, 5 below its top.
        QWidget *at = m_menuAnchor;
        menu->popup(at ? at->mapToGlobal(QPoint(at->width() + 2, 5)) : QCursor::pos());
    }
    void ShowProgressPanel(const std::string &number)
    {
        if (!m_pCallProgress)
            m_pCallProgress = new TCallProgressForm(&m_form);
        m_pCallProgress->SetNumber(number);
        m_pCallProgress->SetStatusText(ZoxText(EN_ZOX_TEXT::CallCalling));
        m_pCallProgress->SetButtonMode(0);
        m_pCallProgress->ShowInPanel(m_form.c_pPanelPrompt);
        m_pCallProgress->raise();
        m_form.c_pPanelPrompt->show();
        m_form.c_pPanelPrompt->raise();
    }
    void SetProgressStatus(const std::string &text, int buttonMode)
    {
        if (!m_pCallProgress)
            return;
        m_pCallProgress->SetStatusText(text);
        if (buttonMode >= 0) // below 0: the text alone
            m_pCallProgress->SetButtonMode(buttonMode);
    }
    // Undocks and hides the panel (and the prompt panel when it holds nothing else).
    void HideProgressPanel()
    {
        if (m_pCallProgress)
            m_pCallProgress->HideFromPanel();
        HideEmptyPrompt();
    }
    void ToggleDialPanel()
    {
        if (!m_pDialPanel) {
            m_pDialPanel = new TDialPanelForm(&m_form);
            TMainForm *form = &m_form;
            m_pDialPanel->SetContactsOpener([this, form] {
                if (!ContactsDbOpen())
                    return false;
                form->ShowContactForm();
                ToggleDialPanel(); // the book takes over: the dial pad goes
                return true;
            });
        }
        if (m_pDialPanel->IsShownInPanel()) {
            m_pDialPanel->HideFromPanel();
            HideEmptyPrompt();
            return;
        }
        m_form.c_pPanelPrompt->show();
        m_form.c_pPanelPrompt->raise();
        m_pDialPanel->ShowInPanel(m_form.c_pPanelPrompt);
    }
    // Full screen: the dial pad leaves the prompt panel, which hides when nothing else
    // is left in it.
    void TakeDialPanelOut()
    {
        if (m_pDialPanel && m_pDialPanel->IsShownInPanel()) {
            m_pDialPanel->HideFromPanel();
            HideEmptyPrompt();
        }
    }
    // Takes the dial pad's number and undocks it; empty without a dial pad.
    bool TakeDialNumber(std::string &number)
    {
        if (!m_pDialPanel)
            return false;
        number = m_pDialPanel->GetNumber();
        if (m_pDialPanel->IsShownInPanel())
            m_pDialPanel->HideFromPanel();
        HideEmptyPrompt();
        return true;
    }

    QMenu *AddToMenuCreated()
    {
        if (!m_pAddToMenu) {
            m_pAddToMenu = new QMenu(&m_form);
            TMainForm *form = &m_form;
            QObject::connect(m_pAddToMenu, &QMenu::triggered, &m_form,
                             [form](QAction *item) { form->OnPopupMenuAddtoClick(item); });
        }
        return m_pAddToMenu;
    }

    // The panels (null until first used), and the user picker of "Add User".
    TCallProgressForm *CallProgressForm() const { return m_pCallProgress; }
    TDialPanelForm *DialPanelForm() const { return m_pDialPanel; }
    QMenu *AddToMenu() const { return m_pAddToMenu; }
    void SetAddUserPicker(std::function<bool(std::string &, std::string &)> picker) { m_picker = std::move(picker); }

    TCallProgressForm *m_pCallProgress = nullptr;
    TDialPanelForm *m_pDialPanel = nullptr;
    QMenu *m_pAddToMenu = nullptr; // a child of the window
    std::function<bool(std::string &, std::string &)> m_picker;
    QPointer<QWidget> m_menuAnchor; // the quick-action button clicked last
    std::vector<QMetaObject::Connection> m_followed; // to the core's events

private:
    void HideEmptyPrompt()
    {
        for (QObject *c : m_form.c_pPanelPrompt->children())
            if (auto *w = qobject_cast<QWidget *>(c); w && !w->isHidden())
                return;
        m_form.c_pPanelPrompt->hide();
    }

    TMainForm &m_form;
};

