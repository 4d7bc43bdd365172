/*
 * Creates and wires the stacked alerts of TVpAlertForm. AddAlert places a new TVpAlertCtrl at the
 * bottom of the flow panel's vertical layout, points its answer, decline and move handlers back at
 * this form, and resizes the window to fit the stack. An answer or a decline is handed to
 * AcceptVpAlert or DeclineVpAlert with m_actions and the alert's state, and the alert leaves only
 * when that returns true. Remove detaches the alert, clears its handlers and defers its deletion;
 * removing the last alert ends the dialog with 1.
 */
#include "console/ui/VpAlertfrm.h"

#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

#include "console/ui/SkinFormKit.h"
#include "console/ui/VpAlertCtrl.h"
#include "dispatch/VideoPushAlerts.h"

TVpAlertForm::TVpAlertForm(QWidget *owner, std::unique_ptr<IVpAlertActions> actions)
    : QDialog(owner), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("TVpAlertForm"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setModal(true);
    c_pFlowPanel = new QWidget(this);
    c_pFlowPanel->setObjectName(QStringLiteral("c_pFlowPanel"));
    m_layout = new QVBoxLayout(c_pFlowPanel);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->setAlignment(Qt::AlignTop);
    FitToAlerts();
}

TVpAlertForm::~TVpAlertForm() { OnFormDestroy(); }

void TVpAlertForm::OnFormDestroy()
{
    // This deletes only the alerts still in the stack; removed alerts are no longer in m_alerts
    // and are freed by their deleteLater.
    for (TVpAlertCtrl *a : m_alerts)
        delete a;
    m_alerts.clear();
}

void TVpAlertForm::FitToAlerts()
{
    // For example, three alerts make the panel three times TVpAlertCtrl::kHeight tall; with none
    // it is 0.
    const int height = int(m_alerts.size()) * TVpAlertCtrl::kHeight;
    c_pFlowPanel->setGeometry(0, 0, kWidth, height);
    // An empty window keeps one pixel: a zero-sized window cannot be shown.
    setFixedSize(kWidth, std::max(height, 1));
}

TVpAlertCtrl *TVpAlertForm::AddAlert(const std::string &number, const std::string &name, uint32_t sourceId,
                                     uint32_t destinationId)
{
    auto *alert = new TVpAlertCtrl(c_pFlowPanel, number, name, sourceId, destinationId);
    // The handlers capture this form. Remove clears them, so an alert waiting for deletion can no
    // longer call back into the form.
    alert->SetEventHandler([this](TVpAlertCtrl *a) { OnAlertAccept(a); },
                           [this](TVpAlertCtrl *a) { OnAlertDecline(a); });
    alert->SetMoveHandler([this](TVpAlertCtrl *a, Qt::MouseButton b) { DragAlertForm(a, b); });
    m_layout->addWidget(alert);
    // m_alerts keeps the layout's top-to-bottom order, which is why RemoveAlert and HasAlert find
    // the topmost alert of a number first.
    m_alerts.push_back(alert);
    FitToAlerts();
    return alert;
}

bool TVpAlertForm::HasAlert(const std::string &number) const
{
    return std::any_of(m_alerts.begin(), m_alerts.end(),
                       [&](const TVpAlertCtrl *a) { return a->GetUserNumber() == number; });
}

void TVpAlertForm::Remove(TVpAlertCtrl *alert)
{
    auto it = std::find(m_alerts.begin(), m_alerts.end(), alert);
    // An alert that is not in the stack, for example one already removed, is ignored, so a second
    // Remove of the same alert does nothing.
    if (it == m_alerts.end())
        return;
    m_alerts.erase(it);
    m_layout->removeWidget(alert);
    alert->hide();
    alert->SetEventHandler(nullptr, nullptr);
    alert->SetMoveHandler(nullptr);
    // The alert may be running the handler that removes it.
    alert->setParent(nullptr);
    alert->deleteLater();
    FitToAlerts();
    // The dialog ends with 1 only when its last alert goes.
    if (m_alerts.empty())
        done(1);
}

void TVpAlertForm::RemoveAlert(const std::string &number)
{
    auto it = std::find_if(m_alerts.begin(), m_alerts.end(),
                           [&](const TVpAlertCtrl *a) { return a->GetUserNumber() == number; });
    if (it != m_alerts.end())
        Remove(*it);
}

void TVpAlertForm::ShowAlerts()
{
    // Window-modal without a message loop of its own: the handler that shows it goes
    // on at once, and pushes that arrive meanwhile join the stack.
    zox::skin::CentreOnOwner(this);
    // The window is re-centred on every call, but it is opened only once, so a push arriving while
    // it shows just joins the stack.
    if (!isVisible())
        open();
}

void TVpAlertForm::OnAlertDecline(TVpAlertCtrl *alert)
{
    // When DeclineVpAlert returns false, the alert stays in the stack; its countdown is already
    // stopped.
    if (DeclineVpAlert(*m_actions, alert->State()))
        Close(alert);
}

void TVpAlertForm::OnAlertAccept(TVpAlertCtrl *alert)
{
    if (AcceptVpAlert(*m_actions, alert->State()))
        Close(alert);
}

void TVpAlertForm::Close(TVpAlertCtrl *alert)
{
    // The number is copied before Remove detaches the alert, and the signal carries this copy.
    const std::string number = alert->GetUserNumber();
    Remove(alert);
    emit alertClosed(number);
}

void TVpAlertForm::DragAlertForm(TVpAlertCtrl *, Qt::MouseButton button)
{
    if (button != Qt::LeftButton)
        return;
    // Any widget that grabbed the mouse releases it first, so that the window system's move can
    // take the mouse.
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    if (QWindow *w = windowHandle())
        w->startSystemMove();
}

void TVpAlertForm::keyPressEvent(QKeyEvent *event)
{
    // No key closes the window: each push is answered or declined.
    event->accept();
}

void TVpAlertForm::reject()
{
    // Closing from outside (Esc, the window manager) leaves the pushes pending.
}
