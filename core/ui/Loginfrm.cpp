#include "core/ui/Loginfrm.h"

#include "core/ui/Splashfrm.h"
#include "core/Edition.h"
#include "core/EditionText.h"
#include "core/SystemConfig.h"
#include "core/ui/SystemMessageBox.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

TLoginForm *g_pLoginForm = nullptr;


namespace {
QPixmap LoginBackground()
{
    QPixmap pix(360, 220);
    QPainter p(&pix);
    QLinearGradient g(0, 0, 0, 220);
    g.setColorAt(0, QColor(0x00, 0x2D, 0x3E));
    g.setColorAt(1, QColor(0x00, 0x1C, 0x27));
    p.fillRect(pix.rect(), g);
    p.setPen(QColor(0xFF, 0xFF, 0xFF));
    QFont f(QString::fromUtf8(zox::edition::kFormFaceArial));
    f.setPixelSize(18);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 12, 360, 40), Qt::AlignCenter, QString::fromUtf8(zox::edition::kProductTitle));
    return pix;
}
} // namespace

TLoginForm::TLoginForm(CLoginCore &core, QWidget *owner)
    : QWidget(owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint),
      m_core(core)
{
    BuildForm();
    m_pSplash = new TSplashForm(nullptr);
    m_pSplash->SetCancelAction([this] { OnBtnCancelClick(); });
    m_pSplash->SetStatus("");
    SubscribeSession();
    m_core.Session().SetHost(this);
    // Every error box this window opens is answered to the session once dismissed.
    m_core.Session().SetErrorBoxesAnswered(true);
    g_pLoginForm = this;
}

TLoginForm::~TLoginForm()
{
    // The core goes on without its view (its fields then read as empty); it shuts
    // itself down when it goes.
    m_core.Session().SetHost(nullptr);
    m_core.Session().SetErrorBoxesAnswered(false);
    delete m_pSplash;
    m_pSplash = nullptr;
    if (g_pLoginForm == this)
        g_pLoginForm = nullptr;
}

void TLoginForm::SubscribeSession()
{
    CLoginSession *session = &m_core.Session();
    connect(session, &CLoginSession::fieldsEnabled, this, [this](bool enabled) {
        c_pEditUserName->setEnabled(enabled);
        c_pEditPassword->setEnabled(enabled);
    });
    connect(session, &CLoginSession::loginButtonEnabled, c_pBtnOk, &QPushButton::setEnabled);
    connect(session, &CLoginSession::cancelButtonEnabled, c_pBtnCancel, &QPushButton::setEnabled);
    connect(session, &CLoginSession::loginWindowShown, this, &QWidget::setVisible);
    connect(session, &CLoginSession::loginWindowClosing, this, &TLoginForm::CloseLoginWindow);
    connect(session, &CLoginSession::errorReported, this, &TLoginForm::ShowErrorBox);
    connect(session, &CLoginSession::splashShown, this, &TLoginForm::ShowSplash);
    connect(session, &CLoginSession::splashTextChanged, this, &TLoginForm::SetSplashText);
}

void TLoginForm::BuildForm()
{
    setObjectName(QStringLiteral("TLoginForm"));
    setWindowTitle(ZoxQText(EN_ZOX_TEXT::LoginCaption));
    setFixedSize(360, 220);

    c_pImageBack = new QLabel(this);
    c_pImageBack->setGeometry(0, 0, 360, 220);
    c_pImageBack->setPixmap(LoginBackground());

    const QString labelStyle = QStringLiteral("color: #FFFFFF; background: transparent;");
    c_pLabelUserName = new QLabel(ZoxQText(EN_ZOX_TEXT::LoginAccount), this);
    c_pLabelUserName->setGeometry(50, 70, 70, 24);
    c_pLabelUserName->setStyleSheet(labelStyle);
    c_pLabelPassword = new QLabel(ZoxQText(EN_ZOX_TEXT::LoginPassword), this);
    c_pLabelPassword->setGeometry(50, 110, 70, 24);
    c_pLabelPassword->setStyleSheet(labelStyle);

    c_pEditUserName = new QLineEdit(this);
    c_pEditUserName->setGeometry(130, 70, 180, 24);
    c_pEditUserName->setMaxLength(15);
    c_pEditPassword = new QLineEdit(this);
    c_pEditPassword->setGeometry(130, 110, 180, 24);
    c_pEditPassword->setMaxLength(31);
    c_pEditPassword->setEchoMode(QLineEdit::Password);
    // The password shows as "*", whatever the style's own mask character is.
    c_pEditPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    if constexpr (zox::edition::kChinese)
        c_pEditPassword->setFont(QFont(QString::fromUtf8("宋体")));
    connect(c_pEditUserName, &QLineEdit::textChanged, this, [this] { OnReqFieldChange(); });
    connect(c_pEditPassword, &QLineEdit::textChanged, this, [this] { OnReqFieldChange(); });

    c_pBtnOk = new QPushButton(ZoxQText(EN_ZOX_TEXT::LoginButton), this);
    c_pBtnOk->setGeometry(130, 160, 80, 28);
    c_pBtnOk->setDefault(true);
    c_pBtnCancel = new QPushButton(ZoxQText(EN_ZOX_TEXT::LoginCancel), this);
    c_pBtnCancel->setGeometry(230, 160, 80, 28);
    connect(c_pBtnOk, &QPushButton::clicked, this, [this] { OnBtnOkClick(); });
    connect(c_pBtnCancel, &QPushButton::clicked, this, [this] { OnBtnCancelClick(); });

    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

namespace {

void PutStoredText(QLineEdit *edit, const std::string &stored)
{
    const QString text = QString::fromStdString(stored);
    if (text.size() > edit->maxLength())
        edit->setMaxLength(static_cast<int>(text.size()));
    edit->setText(text);
}

} // namespace

void TLoginForm::ShowBeforeCreate()
{
    // The create handler hides the window only for an automatic login whose stored
    // account and password are both there (and the network started).
    const bool automatic = g_pSystemConfig && g_pSystemConfig->IsAutoLogin() &&
                           !g_pSystemConfig->GetLoginUsername().empty() &&
                           !g_pSystemConfig->GetLoginPassword().empty();
    if (automatic)
        return;
    c_pBtnOk->setEnabled(false);
    show();
}

void TLoginForm::OnFormCreate()
{
    // 1. The cache and the platform links, only when the console initialised.
    m_core.CreateServices();
    // 2. Automatic login with the stored account.
    if (GetNetResult() == 0 && g_pSystemConfig && g_pSystemConfig->IsAutoLogin()) {
        // The limits of the fields hold for typing; a stored account or password is
        // taken whole, not cut by them.
        PutStoredText(c_pEditUserName, g_pSystemConfig->GetLoginUsername());
        PutStoredText(c_pEditPassword, g_pSystemConfig->GetLoginPassword());
        if (!c_pEditUserName->text().isEmpty() && !c_pEditPassword->text().isEmpty()) {
            hide();
            m_core.StartFirstTick();
            return;
        }
    }
    // 3. Otherwise the window waits for the dispatcher.
    show();
    c_pBtnOk->setEnabled(false);
    c_pEditUserName->setText(QString::fromStdString(m_strAccount));
    c_pEditPassword->setText(QString::fromStdString(m_strPassword));
    m_core.StartFirstTick();
}

void TLoginForm::OnFormDestroy()
{
    if (m_bDestroyed)
        return;
    m_bDestroyed = true;
    // The splash window, then the core's shut-down (logout, timers, cache, platform
    // links, network, media libraries, configuration, log).
    delete m_pSplash;
    m_pSplash = nullptr;
    m_core.Shutdown();
}

void TLoginForm::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (!m_bClosed) {
        m_bClosed = true;
        emit closed();
    }
}

void TLoginForm::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && c_pBtnOk->isEnabled()) {
        c_pBtnOk->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------- the session's events and ILoginHost

std::string TLoginForm::GetAccountField() const { return c_pEditUserName->text().toStdString(); }

std::string TLoginForm::GetPasswordField() const { return c_pEditPassword->text().toStdString(); }

void TLoginForm::CloseLoginWindow()
{
    // An error box shown before the close is read first.
    if (m_nOpenBoxes > 0) {
        m_bClosePending = true;
        return;
    }
    close();
    // A hidden window closes too (the restart paths run while it is hidden).
    if (!m_bClosed) {
        m_bClosed = true;
        hide();
        emit closed();
    }
}

void TLoginForm::CloseLoginWindowNow()
{
    m_nOpenBoxes = 0;
    CloseLoginWindow();
}

void TLoginForm::ShowErrorBox(const std::string &text)
{
    ++m_nOpenBoxes;
    // A box reported while the splash shows (a refused registration) stands over it.
    QWidget *owner = m_pSplash && m_pSplash->isVisible() ? static_cast<QWidget *>(m_pSplash) : this;
    OpenSystemMessageBox(owner, EN_ZOX_MSGBOX::Error, ZoxQText(EN_ZOX_TEXT::ErrorCaption),
                         QString::fromStdString(text), [this](int) {
                             if (m_nOpenBoxes > 0) // none left when closed at once
                                 --m_nOpenBoxes;
                             // The session's step that waited for the box goes on.
                             m_core.Session().OnErrorBoxClosed();
                             if (m_nOpenBoxes == 0 && m_bClosePending) {
                                 m_bClosePending = false;
                                 CloseLoginWindow();
                             }
                         });
}

void TLoginForm::ShowSplash(bool show)
{
    if (m_pSplash)
        m_pSplash->setVisible(show);
}

void TLoginForm::SetSplashText(const std::string &text)
{
    if (m_pSplash)
        m_pSplash->SetStatus(text);
}
