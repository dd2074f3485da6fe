/*
 * Places the window's three columns by hand and keeps at most one sheet dialog in step with the
 * model. Resizes and shows run layoutBody, which divides the body's width; the first show also
 * queues the quota refresh and presents a sheet the model already holds. While the workbench is
 * visible, sheetChanged drives presentSheet, and a dialog the user dismisses writes back to the
 * model, so the order in which m_sheetDialog is cleared matters.
 */
#include "ui/workspace/Workbench.h"

#include "ui/composer/Composer.h"
#include "ui/conversation/ConversationView.h"
#include "ui/quota/QuotaDashboard.h"
#include "ui/sheets/Sheets.h"
#include "ui/sidebar/TaskSidebar.h"
#include "ui/sidebar/TitleStrip.h"
#include "ui/style/ColumnLine.h"
#include "ui/style/DialogFocus.h"
#include "ui/style/Theme.h"
#include "ui/workspace/TaskWorkspace.h"

#include <QDialog>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>


Workbench::Workbench(AppModel &model, QWidget *parent)
    : QWidget(parent), m_model(model), m_sheetFactory(makeSheet)
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::canvas());
    palette.setColor(QPalette::WindowText, Theme::label());
    setPalette(palette);

    m_titleStrip = new TitleStrip(this);
    m_titleLine = new ColumnLine(Qt::Horizontal, this);
    m_body = new QWidget(this);
    m_sidebar = new TaskSidebar(model, m_body);
    m_leftLine = new ColumnLine(Qt::Vertical, m_body);
    m_workspace = new TaskWorkspace(model, m_body);
    m_rightLine = new ColumnLine(Qt::Vertical, m_body);
    m_dashboard = new QuotaDashboard(model, m_body);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titleStrip);
    layout->addWidget(m_titleLine);
    layout->addWidget(m_body, 1);

    connect(&m_model, &AppModel::sheetChanged, this, &Workbench::presentSheet);
    connect(m_sidebar, &TaskSidebar::focusEditorRequested, m_workspace->composer(), &Composer::focusEditor);
    connect(m_sidebar, &TaskSidebar::findStepRequested, m_workspace->conversation(), &ConversationView::stepMatch);
}

Workbench::~Workbench() = default;

// Kept within 188 and 245: a width of 1200 gives 234, 900 gives 175.5 and is raised to 188, 1400
// gives 273 and is cut to 245.
int Workbench::sidebarWidth(int width)
{
    return int(std::lround(std::clamp(0.195 * width, 188.0, 245.0)));
}

// A width of 1200 gives 318, while 1000 gives 265 and is raised to 270.
int Workbench::dashboardWidth(int width)
{
    return int(std::lround(std::clamp(0.265 * width, 270.0, 336.0)));
}

void Workbench::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutBody();
}

void Workbench::layoutBody()
{
    // The body's own width decides both clamped column widths.
    const int width = m_body->width();
    const int height = m_body->height();
    const int left = sidebarWidth(width);
    const int right = dashboardWidth(width);
    // The 2 is for the one-pixel lines: a body 1200 wide leaves 1200 - 234 - 318 - 2 = 646. Below
    // 460, where both side columns are at their minimum, the workspace gets no width rather than a
    // negative one.
    const int middle = std::max(0, width - left - right - 2);
    int x = 0;
    m_sidebar->setGeometry(x, 0, left, height);
    x += left;
    m_leftLine->setGeometry(x, 0, 1, height);
    x += 1;
    m_workspace->setGeometry(x, 0, middle, height);
    x += middle;
    m_rightLine->setGeometry(x, 0, 1, height);
    x += 1;
    m_dashboard->setGeometry(x, 0, right, height);
}

void Workbench::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    layoutBody();
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // After the first frame, so start-up is not held up by the refresh.
    QTimer::singleShot(0, this, &Workbench::startFirstQuotaRefresh);
    // presentSheet opens nothing while the workbench is hidden, so a sheet set before the first
    // show is picked up here.
    if (m_model.sheet())
        presentSheet();
}

void Workbench::startFirstQuotaRefresh()
{
    m_model.refreshQuotas();
}

void Workbench::presentSheet()
{
    const auto sheet = m_model.sheet();
    if (m_sheetDialog) {
        if (sheet && m_sheetDialog->objectName() == sheet->id())
            return;
        // Forgotten and disconnected before it closes, so that its finished handler cannot set the
        // model to no sheet and wipe out the one taking its place.
        QDialog *old = m_sheetDialog;
        m_sheetDialog = nullptr;
        old->disconnect(this);
        old->close();
        old->deleteLater();
    }
    if (!sheet || !isVisible())
        return;
    QDialog *dialog = m_sheetFactory(m_model, *sheet, window());
    dialog->setObjectName(sheet->id());
    dialog->setWindowModality(Qt::WindowModal);
    // The dialog is deleted through deleteLater on both ways out, so closing must not delete it as
    // well.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    DialogFocus::returnToParent(dialog);
    m_sheetDialog = dialog;
    // Dismissing the sheet by any means returns the model to no sheet.
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (m_sheetDialog != dialog)
            return;
        // Cleared before setSheet, whose sheetChanged may lead straight back to presentSheet; that
        // call then finds neither dialog nor sheet and returns.
        m_sheetDialog = nullptr;
        dialog->deleteLater();
        m_model.setSheet(std::nullopt);
    });
    dialog->open();
}
