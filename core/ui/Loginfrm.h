#pragma once
// The login window: the account and password fields and the Login and Cancel buttons,
// and the splash window. It is a view of the login core (core/LoginCore.h), which owns
// the core services and runs the session: it shows what the session's events say,
// answers the two fields and calls the core's commands. The methods below that only
// call the core keep the login window's names.
#include <QByteArray>
#include <QWidget>
#include <string>

#include "core/LoginCore.h"
#include "core/LoginHost.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class TSplashForm;

class TLoginForm : public QWidget, private ILoginHost {
    Q_OBJECT
public:
    // Builds the form and the splash window and subscribes to the core's session.
    explicit TLoginForm(CLoginCore &core, QWidget *owner = nullptr);
    ~TLoginForm() override;

    // Shows the window at once when the create handler would show it whatever the
    // network's result, that is without an automatic login with a stored account and
    // password; its login button stays off until the create handler has run. The
    // program's start calls it before the network and the media libraries start, so
    // that the dispatcher sees the window before the slow part of the start.
    void ShowBeforeCreate();
    // The create handler: the core's cache and platform links, automatic login, the
    // first tick.
    void OnFormCreate();
    // The destroy handler: the splash window, then the core's shut-down.
    void OnFormDestroy();
    void OpenLog() { m_core.OpenLog(); }

    CLoginCore &Core() { return m_core; }
    CLoginSession &Session() { return m_core.Session(); }
    uint8_t GetLoginState() const { return m_core.GetLoginState(); }
    bool IsRunning() const { return m_core.IsRunning(); }
    bool IsLineUser(const std::string &lineNumber, const std::string &callRef) const
    {
        return m_core.IsLineUser(lineNumber, callRef);
    }
    uint8_t GetPriority() const { return m_core.GetPriority(); }
    bool IsInitialised() const { return m_core.IsInitialised(); }
    int GetNetResult() const { return m_core.GetNetResult(); }
    TSplashForm *Splash() const { return m_pSplash; }
    QTimer *Timer(EN_ZOX_LOGIN_TIMER timer) const { return m_core.Timer(timer); }

    void OnNetLogin(const QByteArray &datagram) { m_core.OnNetLogin(datagram); }
    void OnNetNotify(const QByteArray &datagram) { m_core.OnNetNotify(datagram); }
    void OnUapUsersReady() { m_core.OnUapUsersReady(); }
    void OnCmsVehiclesReady() { m_core.OnCmsVehiclesReady(); }
    void OnBtnOkClick() { m_core.OnBtnOkClick(); }
    void OnBtnCancelClick() { m_core.OnBtnCancelClick(); }
    void OnReqFieldChange() { m_core.OnReqFieldChange(); }

    // Closes the window, hidden or not; the program's loop ends. While an error box is
    // open the window closes once the box is dismissed.
    void CloseLoginWindow();
    // Closes the window even while an error box waits to be read: the system asks the
    // console to end (shut-down, kill), and nobody may be there to read the box.
    void CloseLoginWindowNow();
    bool IsErrorBoxOpen() const { return m_nOpenBoxes > 0; }

    QLabel *c_pImageBack = nullptr;
    QLabel *c_pLabelUserName = nullptr;
    QLabel *c_pLabelPassword = nullptr;
    QLineEdit *c_pEditUserName = nullptr;
    QLineEdit *c_pEditPassword = nullptr;
    QPushButton *c_pBtnOk = nullptr;
    QPushButton *c_pBtnCancel = nullptr;

signals:
    // The login window closed: the program's loop ends.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // ILoginHost
    std::string GetAccountField() const override;
    std::string GetPasswordField() const override;

    void BuildForm();
    void SubscribeSession();
    // The "Error" box, opened without waiting for it.
    void ShowErrorBox(const std::string &text);
    void ShowSplash(bool show);
    void SetSplashText(const std::string &text);

    CLoginCore &m_core;
    TSplashForm *m_pSplash = nullptr;
    bool m_bDestroyed = false;
    bool m_bClosed = false;
    bool m_bClosePending = false;
    int m_nOpenBoxes = 0;
    std::string m_strAccount;
    std::string m_strPassword;
};

// The one login window; empty while none exists.
extern TLoginForm *g_pLoginForm;
