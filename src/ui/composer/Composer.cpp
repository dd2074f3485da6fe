/*
 * Lays out the panel in which a task is written and keeps it in step with AppModel. Typing, clicks
 * and drops call the model; the model's signals then run the show methods, which copy its state
 * back into the child widgets. Those methods use the children without a null check, so the
 * constructor creates every child before it calls them. The draft's text passes both ways between
 * editor and model, and a comparison on either side stops it from going round in circles.
 */
#include "ui/composer/Composer.h"

#include "model/AppModel.h"
#include "store/TaskSkill.h"
#include "ui/composer/AttachmentChip.h"
#include "ui/composer/ChipStrip.h"
#include "ui/composer/FolderMenu.h"
#include "ui/composer/RequestEditor.h"
#include "ui/composer/SkillPicker.h"
#include "ui/composer/ThinkingToggle.h"
#include "ui/style/AccessibilityHidden.h"
#include "ui/style/PlainToolTip.h"
#include "ui/style/SurfaceStyle.h"
#include "ui/style/SymbolView.h"
#include "ui/style/Theme.h"

#include <QDragEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
// PlainText is set because QLabel otherwise guesses the format and would render a text that looks
// like HTML. The colour goes into WindowText, the palette role a label draws with.
QLabel *makeLabel(const QString &text, qreal size, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(Theme::font(size));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// A symbol alone says nothing to a screen reader, so the button also gets an accessible name.
SurfaceStyle *makeSymbolButton(SurfaceStyle::Kind kind, const QString &symbol, qreal symbolSize, QSize size,
    const QString &name, const QString &toolTip, QWidget *parent)
{
    auto *button = new SurfaceStyle(kind, parent);
    SurfaceStyle::Label label;
    label.symbol = symbol;
    label.symbolSize = symbolSize;
    button->setLabel(label);
    button->setFixedSize(size);
    button->setAccessibleName(name);
    button->setToolTip(toolTip);
    return button;
}
} // namespace

// The model is held by reference and must outlive the composer. The order in which the rows are
// added to the column is their order on screen, top to bottom.
Composer::Composer(AppModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setAcceptDrops(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Theme::label());
    setPalette(palette);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(11, 11, 11, 11);
    column->setSpacing(7);

    m_chips = new ChipStrip(this);
    // The strip only reports the request and keeps its chip; the row changes when showDraft() next
    // reads the model's files.
    connect(
        m_chips, &ChipStrip::removeRequested, this, [this](const QUrl &file) { m_model.removeFile(file); });
    column->addWidget(m_chips);
    // Right under the chips: why the files just chosen did not become chips.
    m_refusals = makeLabel(QString(), 11, Theme::error(), this);
    m_refusals->setContentsMargins(5, 0, 5, 0);
    m_refusals->setWordWrap(true);
    column->addWidget(m_refusals);
    m_note = makeLabel(QStringLiteral("发送时，所选服务会收到附件文字。"), 11, Theme::secondary(), this);
    m_note->setContentsMargins(5, 0, 5, 0);
    column->addWidget(m_note, 0, Qt::AlignLeft);

    column->addWidget(makeEditorArea());
    column->addLayout(makeToolbar());
    column->addWidget(makeSkillLine(), 0, Qt::AlignLeft);

    // One loop can take these signals only while they share one signature, since the braces need
    // pointers of the same type.
    for (auto signal : { &AppModel::selectionChanged, &AppModel::newDraftChanged, &AppModel::draftsChanged,
             &AppModel::runsChanged }) {
        connect(&m_model, signal, this, &Composer::showDraft);
        connect(&m_model, signal, this, &Composer::showRunState);
    }
    connect(&m_model, &AppModel::filesReadingChanged, this, &Composer::showDraft);
    connect(&m_model, &AppModel::filesReadingChanged, this, &Composer::showRunState);
    connect(&m_model, &AppModel::selectionChanged, this, &Composer::showRefusals);
    connect(&m_model, &AppModel::refusedFilesChanged, this, &Composer::showRefusals);
    // Signals tell only of later changes, so the starting state is shown by hand.
    showDraft();
    showRunState();
    showRefusals();
}

// The raw child pointers need no delete: each child widget has a parent, and Qt deletes children
// with it.
Composer::~Composer() = default;

// Placeholder and editor share grid cell (0, 0) and so overlap. The editor is raised on top, and
// its transparent background lets the placeholder show through.
QWidget *Composer::makeEditorArea()
{
    auto *area = new QWidget(this);
    // As high as the editor wants: one line, growing with its text.
    area->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *stack = new QGridLayout(area);
    stack->setContentsMargins(0, 0, 0, 0);

    // Below the editor and deaf to the mouse, so a click on it reaches the editor.
    m_placeholder = makeLabel(QStringLiteral("输入任务描述，或拖入文件"), 14, Theme::secondary(), area);
    m_placeholder->setContentsMargins(5, 0, 0, 0);
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    AccessibilityHidden::apply(m_placeholder);
    stack->addWidget(m_placeholder, 0, 0, Qt::AlignTop | Qt::AlignLeft);

    m_editor = new RequestEditor(area);
    stack->addWidget(m_editor, 0, 0);
    m_editor->raise();
    // setPlainText() in showDraft() fires textChanged too; by then both texts are equal, so the
    // model's own text is not written back to it.
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_editor->toPlainText();
        if (text != m_model.input())
            m_model.setInput(text);
    });
    connect(m_editor, &RequestEditor::sendRequested, this, [this] { m_model.send(); });
    connect(m_editor, &RequestEditor::markedTextChanged, this, &Composer::showPlaceholder);
    return area;
}

// The layout has no parent yet; addLayout() in the constructor takes it over. The buttons are
// therefore given the composer as their parent here.
QLayout *Composer::makeToolbar()
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(9);

    m_attach = makeSymbolButton(SurfaceStyle::Kind::plain, QStringLiteral("paperclip"), 17, QSize(30, 33),
        QStringLiteral("添加参考文件"), QStringLiteral("添加文本或 PDF 文件"), this);
    connect(m_attach, &QAbstractButton::clicked, this, [this] { m_model.chooseFiles(); });
    row->addWidget(m_attach, 0, Qt::AlignVCenter);

    auto *separator = new QWidget(this);
    separator->setFixedSize(1, 17);
    AccessibilityHidden::apply(separator);
    separator->setAutoFillBackground(true);
    QPalette palette = separator->palette();
    palette.setColor(QPalette::Window, Theme::strongStroke());
    separator->setPalette(palette);
    row->addWidget(separator, 0, Qt::AlignVCenter);

    m_folderMenu = new FolderMenu(m_model, this);
    row->addWidget(m_folderMenu, 0, Qt::AlignVCenter);
    m_skillPicker = new SkillPicker(m_model, this);
    row->addWidget(m_skillPicker, 0, Qt::AlignVCenter);
    m_thinking = new ThinkingToggle(m_model, this);
    row->addWidget(m_thinking, 0, Qt::AlignVCenter);
    // Takes up the spare width, which keeps stop and send at the right edge.
    row->addStretch(1);

    // The same size as the send button: showRunState() shows exactly one of the two, so the
    // toolbar does not shift when they swap.
    m_stop = makeSymbolButton(SurfaceStyle::Kind::accent, QStringLiteral("stop.fill"), 13, QSize(42, 34),
        QStringLiteral("停止任务"), QStringLiteral("停止"), this);
    connect(m_stop, &QAbstractButton::clicked, this, [this] { m_model.stop(); });
    row->addWidget(m_stop, 0, Qt::AlignVCenter);
    m_send = makeSymbolButton(SurfaceStyle::Kind::accent, QStringLiteral("paperplane"), 16, QSize(42, 34),
        QStringLiteral("发送任务"), QStringLiteral("回车发送，Shift＋回车换行"), this);
    // Works from the whole window, not just the editor. Qt does not fire the shortcut of a hidden
    // or disabled button, so it rests while a task runs.
    m_send->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    connect(m_send, &QAbstractButton::clicked, this, [this] { m_model.send(); });
    row->addWidget(m_send, 0, Qt::AlignVCenter);
    return row;
}

// The text stays empty here; showDraft() fills it in and shows the line only when a skill
// resolves.
QWidget *Composer::makeSkillLine()
{
    m_skillLine = new QWidget(this);
    auto *row = new QHBoxLayout(m_skillLine);
    row->setContentsMargins(5, 0, 0, 0);
    row->setSpacing(4);
    auto *sparkles = new SymbolView(QStringLiteral("sparkles"), 11, m_skillLine);
    sparkles->setColour(Theme::cyan());
    row->addWidget(sparkles, 0, Qt::AlignVCenter);
    m_skillLineText = makeLabel(QString(), 11, Theme::cyan(), m_skillLine);
    row->addWidget(m_skillLineText, 0, Qt::AlignVCenter);
    return m_skillLine;
}

void Composer::focusEditor()
{
    m_editor->setFocus(Qt::OtherFocusReason);
}

// No selection counts as not busy. That test must come first, because the second half dereferences
// the selection.
bool Composer::busy() const
{
    return m_model.selection() && m_model.isRunning(*m_model.selection());
}

void Composer::showDraft()
{
    const QString text = m_model.input();
    // setPlainText() resets the cursor and clears the undo history, so it runs only for a text
    // that really differs. After a keystroke the two agree, and the caret stays where the person
    // is typing.
    if (m_editor->toPlainText() != text) {
        m_editor->setPlainText(text);
        m_editor->moveCursor(QTextCursor::End);
    }
    // Needed even when the editor kept its text: after typing, the model's input has changed
    // although both already agree.
    showPlaceholder();

    const QList<QUrl> files = m_model.files();
    m_chips->setFiles(files);
    // The chips are fetched after setFiles(), which may have replaced them. Tooltips are set again
    // even on chips that stayed, since a file's count may arrive later than its chip; until then
    // the tooltip is empty.
    for (AttachmentChip *chip : m_chips->chips()) {
        const std::optional<ReadFile> read = m_model.readFile(chip->location());
        // The locale groups the digits: 12345 characters read as 12,345.
        const QString count
            = read ? QLocale(QLocale::Chinese, QLocale::China).toString(read->characters) : QString();
        chip->setToolTip(read ? count + QStringLiteral(" 个字符") : QString());
    }
    m_chips->setVisible(!files.isEmpty());
    const bool reading = m_model.filesReading() > 0;
    m_note->setText(
        reading ? QStringLiteral("正在读取参考文件…") : QStringLiteral("发送时，所选服务会收到附件文字。"));
    // Reading alone is enough, so the note can show while the row has no chips.
    m_note->setVisible(!files.isEmpty() || reading);

    // Untrimmed, as a send would see it.
    const std::optional<TaskSkill> skill = TaskSkill::resolve(m_model.skillMode(), text);
    if (skill) {
        m_skillLineText->setText(QStringLiteral("本次使用 ") + skill->title);
        m_skillLine->setToolTip(PlainToolTip::from(skill->summary));
    }
    m_skillLine->setVisible(skill.has_value());
}

void Composer::showPlaceholder()
{
    // A composition is text on screen too, even before it reaches the draft.
    m_placeholder->setVisible(m_model.input().isEmpty() && !m_editor->hasMarkedText());
}

// One reason per line. With none the label is hidden, so it takes no room in the column.
void Composer::showRefusals()
{
    const QStringList reasons = m_model.refusedFiles();
    m_refusals->setText(reasons.join(QLatin1Char('\n')));
    m_refusals->setVisible(!reasons.isEmpty());
}

void Composer::showRunState()
{
    const bool running = busy();
    m_attach->setEnabled(!running);
    m_stop->setVisible(running);
    m_send->setVisible(!running);
    m_send->setEnabled(m_model.canSend());
}

// Returns early when nothing changes, to save a repaint; otherwise update() schedules the
// paintEvent() that picks the border colour.
void Composer::setDropTarget(bool target)
{
    if (m_dropTarget == target)
        return;
    m_dropTarget = target;
    update();
}

void Composer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath fill;
    fill.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(fill, Theme::control());
    // A 1-pixel line inside the edge: inset by half its width.
    QPainterPath border;
    // At a width of 100 the pen's centre runs from 0.5 to 99.5, so the line covers the outermost
    // pixel on each side and is not clipped. The radius shrinks by the same half, which keeps both
    // curves concentric.
    border.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
    painter.setPen(QPen(m_dropTarget ? Theme::cyan() : Theme::strongStroke(), 1.0));
    painter.drawPath(border);
}

// Ignoring the entry keeps the rest of that drag away from the composer. Only the presence of URLs
// is checked here; dropEvent() decides whether they are local files and whether a task is running.
void Composer::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData()->hasUrls())
        return event->ignore();
    event->acceptProposedAction();
    setDropTarget(true);
}

// Only drags accepted on entry arrive here, so nothing is checked again.
void Composer::dragMoveEvent(QDragMoveEvent *event)
{
    event->acceptProposedAction();
}

void Composer::dragLeaveEvent(QDragLeaveEvent *event)
{
    QWidget::dragLeaveEvent(event);
    setDropTarget(false);
}

void Composer::dropEvent(QDropEvent *event)
{
    // A drop is not followed by a leave event, so the border is reset here, before the early
    // return, and also goes back after a refused drop.
    setDropTarget(false);
    QList<QUrl> files;
    // Dropping one local file together with a web link attaches just the file.
    for (const QUrl &location : event->mimeData()->urls()) {
        if (location.isLocalFile())
            files.append(location);
    }
    // Matches the attach button, which is disabled during a run. Ignoring tells the drag's source
    // that nothing was taken.
    if (files.isEmpty() || busy())
        return event->ignore();
    m_model.addFiles(files);
    event->acceptProposedAction();
}
