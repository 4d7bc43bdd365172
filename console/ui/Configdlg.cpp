/*
 * Builds a frameless, fixed 600 x 400 modal settings dialog: a title bar, a page control with its
 * tabs on the left holding the general, video and about pages, and Ok and Cancel picture buttons
 * in a bottom strip. The constructor builds every widget and then fills them: LoadSettings copies
 * the global configuration into the fields, and EnumCameras fills the camera list, which fills the
 * size list, which fills the rate list. The m_filling flag silences the change signals while a
 * list is refilled, so each fill calls the next handler itself once its list is complete. Ok
 * writes the current values into the configuration and closes with kResultOk even when a key could
 * not be written; Cancel and the close picture close with kResultCancel.
 */
#include "console/ui/Configdlg.h"
#include "console/ui/QText.h"

#include "console/ui/Msgtipfrm.h"
#include "console/ui/SkinFormKit.h"
#include "console/ui/SkinImageMap.h"
#include "console/ui/SkinPanel.h"
#include "core/Edition.h"
#include "core/EditionText.h"
#include "core/SystemConfig.h"
#include "core/ui/BrowseForFolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace zox::skin;

namespace {


// Tabs on the left, 80 x 30, rounded, their captions written across.
class SideTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    // Every tab gets the same 80 x 30 size whatever its caption, so the bar's layout never depends
    // on the width of the text.
    QSize tabSizeHint(int) const override { return {80, 30}; }
    // The tabs are painted here instead of by the style, so with the bar on the west side the
    // captions stay horizontal rather than being turned.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < count(); ++i) {
            // Inset by one pixel on every side, so two adjacent 30-pixel tabs leave a 2-pixel gap
            // between their rounded shapes.
            const QRectF r = QRectF(tabRect(i)).adjusted(1, 1, -1, -1);
            const bool selected = i == currentIndex();
            QPainterPath path;
            path.addRoundedRect(r, 4, 4);
            p.fillPath(path, selected ? QColor(0x09, 0x5C, 0x98) : QColor(0x1B, 0x2A, 0x31));
            // Highlight text on the selected tab, the button face (light grey) on the others.
            p.setPen(selected ? QColor(Qt::white) : QColor(0xF0, 0xF0, 0xF0));
            p.drawText(r, Qt::AlignCenter, tabText(i));
        }
    }
};

class PageControl : public QTabWidget {
public:
    explicit PageControl(QWidget *parent) : QTabWidget(parent)
    {
        // The custom bar is installed before any page is added, since QTabWidget expects its bar
        // to be replaced before tabs exist.
        setTabBar(new SideTabBar(this));
        setTabPosition(QTabWidget::West);
        setDocumentMode(true);
        // The pane has no border and takes the pages' background, so the tab bar and the pages
        // read as one surface.
        setStyleSheet(QStringLiteral("QTabWidget::pane { border: none; background: #001C27; }"
                                     "QTabBar { background: #001C27; }"));
    }
};

// A page: RGB #001C27 with a line in RGB #002D3E along its left side.
class Page : public QWidget {
public:
    explicit Page(QWidget *parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x00, 0x1C, 0x27));
        // A 2-pixel strip down the left edge, painted over the fill, separates the page from the
        // tabs.
        p.fillRect(QRect(0, 0, 2, height()), QColor(0x00, 0x2D, 0x3E));
    }
};

// Places a group box at a fixed position on its page; the 8-pixel top margin leaves room for the
// title, which is drawn inside that margin.
QGroupBox *Group(QWidget *page, const QString &caption, const QRect &rect)
{
    auto *g = new QGroupBox(caption, page);
    g->setGeometry(rect);
    g->setStyleSheet(QStringLiteral("QGroupBox { color: #FFFFFF; border: 1px solid #2B4856; margin-top: 8px; }"
                                    "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }"));
    return g;
}

QLabel *Caption(QWidget *parent, const QString &text, int x, int y)
{
    auto *l = new QLabel(text, parent);
    // At x = 16 a 90-pixel caption ends at 106, so the fields placed at x = 110 begin 4 pixels
    // after it.
    l->setGeometry(x, y, 90, 22);
    l->setStyleSheet(QStringLiteral("color: #FFFFFF; background: transparent;"));
    return l;
}

// Shared by the line edits and the combo boxes, so every field on the pages looks the same.
const char *kFieldStyle = "color: #FFFFFF; background: #0B2A36; border: 1px solid #2B4856;";

} // namespace

TConfigDlgForm::TConfigDlgForm(QWidget *owner, CameraSource cameras)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), m_cameraSource(std::move(cameras))
{
    setObjectName(QStringLiteral("TConfigDlgForm"));
    setWindowTitle(ZoxQText(EN_ZOX_TEXT::SettingTitle));
    setModal(true);
    setFixedSize(600, 400);
    QFont font(QString::fromUtf8(zox::edition::kFormFace));
    font.setPixelSize(12);
    setFont(font);
    // Both hooks are checked before use (in OnImagePathBrowseClick and ApplySettings), so either
    // can be replaced or cleared after construction.
    BrowseFolder = [] { return BrowseForFolder(); };
    ShowTip = [](const std::string &text) { ShowMsgTip(text); };

    m_pImageMap = new SkinImageMap(4, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    TitleBar title = MakeTitleBar(
        this, m_pImageMap, ZoxQText(EN_ZOX_TEXT::SettingTitle), 10, [this] { OnImageCloseClick(); },
        zox::edition::kFormTitleFaceSong);
    c_pLabelTitle = title.caption;
    title.caption->resize(200, 30);
    // 570 is the 600-pixel width minus 30, the same right-edge placement the contacts dialogs
    // compute as width - 30.
    title.close->move(570, 0);
    c_pImageClose = title.close;
    outer->addWidget(title.panel);

    auto *middle = new TSkinPanel(this, QColor(0x00, 0x1C, 0x27));
    middle->setObjectName(QStringLiteral("c_pPanelMiddle"));
    // The stretch factor gives the middle panel all the height the title bar and the 44-pixel
    // bottom strip leave over.
    outer->addWidget(middle, 1);
    auto *bottom = new TSkinPanel(this, QColor(0x00, 0x1C, 0x27));
    bottom->setObjectName(QStringLiteral("c_pPanelBottom"));
    bottom->setFixedHeight(44);
    outer->addWidget(bottom);

    c_pPageControl = new PageControl(middle);
    c_pPageControl->setObjectName(QStringLiteral("c_pPageControl"));
    // 580 wide is the 600-pixel dialog less a 10-pixel margin on each side.
    c_pPageControl->setGeometry(10, 10, 580, 306);

    // General
    auto *general = new Page;
    auto *g1 = c_pGroupGeneral = Group(general, ZoxQText(EN_ZOX_TEXT::SettingGroupGeneral), QRect(16, 6, 470, 110));
    c_pLabeAppTitle = Caption(g1, ZoxQText(EN_ZOX_TEXT::SettingAppTitle), 16, 28);
    c_pEditAppTitle = new QLineEdit(g1);
    c_pEditAppTitle->setGeometry(110, 28, 330, 22);
    c_pEditAppTitle->setStyleSheet(kFieldStyle);
    // The title is capped at the length the configuration accepts, so typing cannot exceed it.
    c_pEditAppTitle->setMaxLength(CSystemConfig::kMaxTitleChars);
    c_pLabeDepartment = Caption(g1, ZoxQText(EN_ZOX_TEXT::SettingDepartment), 16, 66);
    c_pEditDepartment = new QLineEdit(g1);
    c_pEditDepartment->setGeometry(110, 66, 330, 22);
    c_pEditDepartment->setStyleSheet(kFieldStyle);
    c_pPageControl->addTab(general, ZoxQText(EN_ZOX_TEXT::SettingTabGeneral));

    // Video
    auto *video = new Page;
    auto *g2 = c_pGroupRecording = Group(video, ZoxQText(EN_ZOX_TEXT::SettingGroupRecording), QRect(16, 6, 470, 92));
    c_pLabelSavePath = Caption(g2, ZoxQText(EN_ZOX_TEXT::SettingSavePath), 16, 26);
    c_pEditSavePath = new QLineEdit(g2);
    c_pEditSavePath->setGeometry(110, 26, 260, 22);
    // Read-only, so the path changes only through the browse button.
    c_pEditSavePath->setReadOnly(true);
    c_pEditSavePath->setStyleSheet(kFieldStyle);
    c_pImagePathBrowse = MakePictureButton(g2, m_pImageMap, QRect(380, 25, 60, 24), kGrayButton,
                                           ZoxQText(EN_ZOX_TEXT::SettingBrowse), &c_pLabelPathBrowse,
                                           [this] { OnImagePathBrowseClick(); });
    auto *hint = c_pLabelTip = new QLabel(ZoxQText(EN_ZOX_TEXT::SettingPathTip), g2);
    hint->setGeometry(110, 56, 330, 20);
    hint->setStyleSheet(QStringLiteral("color: #808080; background: transparent;"));

    auto *g3 = c_pGroupVideo = Group(video, ZoxQText(EN_ZOX_TEXT::SettingGroupVideo), QRect(16, 106, 470, 180));
    // All three combos share the edits' column (x = 110, 330 wide) and style, differing only in
    // their row.
    const auto combo = [g3](int y) {
        auto *c = new QComboBox(g3);
        c->setGeometry(110, y, 330, 22);
        c->setEditable(false);
        c->setStyleSheet(kFieldStyle);
        return c;
    };
    c_pLabelCamera = Caption(g3, ZoxQText(EN_ZOX_TEXT::SettingCamera), 16, 26);
    c_pComboBoxCameras = combo(26);
    c_pLabelVideoSize = Caption(g3, ZoxQText(EN_ZOX_TEXT::SettingVideoSize), 16, 60);
    c_pComboBoxVideoSize = combo(60);
    c_pLabelVideoFps = Caption(g3, ZoxQText(EN_ZOX_TEXT::SettingVideoFps), 16, 94);
    c_pComboBoxVideoFps = combo(94);
    c_pCheckBoxCameraPreview = new QCheckBox(ZoxQText(EN_ZOX_TEXT::SettingCameraPreview), g3);
    c_pCheckBoxCameraPreview->setGeometry(16, 136, 400, 22);
    c_pCheckBoxCameraPreview->setStyleSheet(CheckBoxStyle("#FFFFFF"));
    c_pPageControl->addTab(video, ZoxQText(EN_ZOX_TEXT::SettingTabVideo));

    // About
    auto *about = new Page;
    auto *g4 = c_pGroupVersion = Group(about, ZoxQText(EN_ZOX_TEXT::SettingGroupVersion), QRect(16, 6, 470, 110));
    c_pLabelVersionCaption = Caption(g4, ZoxQText(EN_ZOX_TEXT::SettingVersion), 16, 28);
    // Left empty here and filled by LoadSettings; widened to 300 because the caption helper's 90
    // pixels are too narrow for a value.
    c_pLabelVersion = Caption(g4, QString(), 110, 28);
    c_pLabelVersion->resize(300, 22);
    c_pLabelLanguageCaption = Caption(g4, ZoxQText(EN_ZOX_TEXT::SettingLanguage), 16, 66);
    c_pLabelLanguage = Caption(g4, QString(), 110, 66);
    c_pLabelLanguage->resize(300, 22);
    c_pPageControl->addTab(about, ZoxQText(EN_ZOX_TEXT::SettingTabAbout));

    c_pImageOk = MakePictureButton(bottom, m_pImageMap, QRect(440, 10, 60, 24), kGreenButton, ZoxQText(EN_ZOX_TEXT::Ok),
                                   &c_pLabelOk, [this] { OnImageOkClick(); });
    c_pImageCancel = MakePictureButton(bottom, m_pImageMap, QRect(515, 10, 60, 24), kGrayButton,
                                       ZoxQText(EN_ZOX_TEXT::Cancel), &c_pLabelCancel,
                                       [this] { OnImageCancelClick(); });

    // clear, addItem and setCurrentIndex all emit currentIndexChanged; while m_filling is set the
    // handler would see half-built lists, so it runs only for the user's own changes.
    connect(c_pComboBoxCameras, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_filling)
            OnComboBoxCamerasChange();
    });
    // The rate combo has no handler, so only these two lists are guarded.
    connect(c_pComboBoxVideoSize, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_filling)
            OnComboBoxVideoSizeChange();
    });

    // A styled widget takes its font from the application rather than from its parent,
    // so every text without a font of its own is given the form's face here.
    for (QWidget *w : findChildren<QWidget *>())
        if (!w->testAttribute(Qt::WA_SetFont))
            w->setFont(font);

    // The first page is shown; the fields are filled first, and the camera chain last, which ends
    // by filling the size and rate lists.
    c_pPageControl->setCurrentIndex(0);
    LoadSettings();
    EnumCameras();
}

// Without a global configuration the editable fields stay empty, but the version and language are
// still shown.
void TConfigDlgForm::LoadSettings()
{
    if (g_pSystemConfig) {
        c_pEditAppTitle->setText(Q(g_pSystemConfig->GetTitle()));
        c_pEditDepartment->setText(Q(g_pSystemConfig->GetDepartment()));
        c_pEditSavePath->setText(Q(g_pSystemConfig->GetRecordPath()));
        c_pCheckBoxCameraPreview->setChecked(g_pSystemConfig->IsCameraPreview());
    }
    c_pLabelVersion->setText(QString::fromUtf8(zox::edition::kVersionText));
    c_pLabelLanguage->setText(QString::fromUtf8(zox::edition::kLanguageText));
}

void TConfigDlgForm::EnumCameras()
{
    // Setting the index to -1 on an already empty list emits nothing, so the handler is called
    // explicitly after the guard is lifted, whatever changed.
    m_filling = true;
    c_pComboBoxCameras->clear();
    // With no camera source the list is built from no devices; the format map is keyed by the
    // camera's position in the combo.
    m_cameras = BuildCameraList(m_cameraSource ? m_cameraSource() : std::vector<VideoCaptureDevice>{});
    for (const auto &name : m_cameras.names)
        c_pComboBoxCameras->addItem(Q(name));
    // A listing that ended in a failure preselects nothing (nor a size or rate).
    const int configured = g_pSystemConfig && !m_cameras.lastFailed ? g_pSystemConfig->GetCameraId() : -1;
    // With three cameras a configured id of 2 selects the third; an id of 3 or a negative one
    // selects nothing, and the size and rate lists then stay empty.
    c_pComboBoxCameras->setCurrentIndex(configured >= 0 && configured < c_pComboBoxCameras->count() ? configured : -1);
    m_filling = false;
    OnComboBoxCamerasChange();
}

void TConfigDlgForm::OnComboBoxCamerasChange()
{
    // Both dependent lists are cleared under the guard, so clearing the sizes does not start a
    // rate refill.
    m_filling = true;
    c_pComboBoxVideoSize->clear();
    c_pComboBoxVideoFps->clear();
    m_filling = false;
    const auto it = m_cameras.formats.find(c_pComboBoxCameras->currentIndex());
    // No camera selected, or no format entry for its position, leaves both lists empty.
    if (c_pComboBoxCameras->currentIndex() < 0 || it == m_cameras.formats.end())
        return;
    // ResolutionEntries reports through selected which entry matches the configured resolution; if
    // it leaves -1, no size is selected and the rate list stays empty.
    int selected = -1;
    const uint32_t configured = g_pSystemConfig ? g_pSystemConfig->GetResolution() : UINT32_MAX;
    m_filling = true;
    for (const auto &e : ResolutionEntries(it->second, configured, &selected))
        c_pComboBoxVideoSize->addItem(Q(e.text), QString::number(e.size));
    c_pComboBoxVideoSize->setCurrentIndex(selected);
    m_filling = false;
    // The guard swallowed the size combo's own signal, so the rate list is filled here.
    OnComboBoxVideoSizeChange();
}

void TConfigDlgForm::OnComboBoxVideoSizeChange()
{
    // Needs no guard: no handler listens to the rate combo.
    c_pComboBoxVideoFps->clear();
    const auto it = m_cameras.formats.find(c_pComboBoxCameras->currentIndex());
    if (c_pComboBoxVideoSize->currentIndex() < 0 || it == m_cameras.formats.end())
        return;
    int selected = -1;
    const uint32_t configured = g_pSystemConfig ? g_pSystemConfig->GetFps() : UINT32_MAX;
    // The rates are looked up by the selected size's displayed text within the camera's formats.
    for (uint32_t fps : FpsEntries(it->second, c_pComboBoxVideoSize->currentText().toStdString(), configured,
                                   &selected))
        c_pComboBoxVideoFps->addItem(QString::number(fps));
    c_pComboBoxVideoFps->setCurrentIndex(selected);
}

// The size and rate are written only when their combo has a selection; otherwise
// ConfigDialogValues keeps its defaults, and data that is not a number gives -1.
ConfigDialogValues TConfigDlgForm::CurrentValues() const
{
    ConfigDialogValues v;
    v.title = c_pEditAppTitle->text().toStdString();
    v.department = c_pEditDepartment->text().toStdString();
    v.recordPath = c_pEditSavePath->text().toStdString();
    // The camera's position in the list, or -1 when none is selected.
    v.cameraPosition = c_pComboBoxCameras->currentIndex();
    if (c_pComboBoxVideoSize->currentIndex() >= 0) {
        bool ok = false;
        const int size = c_pComboBoxVideoSize->currentData().toString().toInt(&ok);
        v.sizeIndex = ok ? size : -1;
    }
    if (c_pComboBoxVideoFps->currentIndex() >= 0) {
        bool ok = false;
        const int fps = c_pComboBoxVideoFps->currentText().toInt(&ok);
        v.fps = ok ? fps : -1;
    }
    v.cameraPreview = c_pCheckBoxCameraPreview->isChecked();
    return v;
}

// Returns false without a configuration or when writing throws EIniFileException, whose message
// goes through ShowTip if it is set; any other exception passes on to the caller.
bool TConfigDlgForm::ApplySettings()
{
    if (!g_pSystemConfig)
        return false;
    try {
        ApplyConfigValues(*g_pSystemConfig, CurrentValues());
    } catch (const EIniFileException &e) {
        if (ShowTip)
            ShowTip(e.what());
        return false;
    }
    return true;
}

void TConfigDlgForm::OnImageOkClick()
{
    // A key that could not be written has been reported; the values in memory have
    // changed all the same, so the main window applies them.
    ApplySettings();
    done(kResultOk);
}

// Cancel and the title bar's close picture both end with the same result and write nothing.
void TConfigDlgForm::OnImageCancelClick() { done(kResultCancel); }

void TConfigDlgForm::OnImageCloseClick() { done(kResultCancel); }

void TConfigDlgForm::OnImagePathBrowseClick()
{
    // An empty result, either because the browse was cancelled or because BrowseFolder is unset,
    // leaves the current path unchanged.
    const std::string folder = BrowseFolder ? BrowseFolder() : std::string();
    if (!folder.empty())
        c_pEditSavePath->setText(Q(folder));
}

void TConfigDlgForm::showEvent(QShowEvent *event)
{
    // Positioned before the base class shows the window, so it appears already centred.
    CentreOnOwner(this);
    QDialog::showEvent(event);
}

// Only keys that no child takes arrive here; accepting them without calling QDialog::keyPressEvent
// skips the dialog's default Enter and Esc handling.
void TConfigDlgForm::keyPressEvent(QKeyEvent *event)
{
    // Neither Enter nor Esc closes the dialog.
    event->accept();
}
