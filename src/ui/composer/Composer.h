#pragma once

#include <QWidget>

class AppModel;
class ChipStrip;
class FolderMenu;
class QLabel;
class RequestEditor;
class SkillPicker;
class SurfaceStyle;
class ThinkingToggle;

// The input panel at the bottom of the task workspace: attachment chips, the
// request editor and the toolbar (attach, work folder, skill, deep thinking,
// send or stop).
// It edits the model's current draft and holds no state of its own beyond
// whether files are being dragged over it.
class Composer : public QWidget
{
    Q_OBJECT

public:
    explicit Composer(AppModel &model, QWidget *parent = nullptr);
    ~Composer() override;

    // Puts keyboard focus into the request editor (used by the quick actions).
    void focusEditor();

    // True while files are dragged over the composer (the border turns cyan).
    bool dropTarget() const { return m_dropTarget; }

    RequestEditor *editor() const { return m_editor; }
    QLabel *placeholder() const { return m_placeholder; }
    ChipStrip *chipStrip() const { return m_chips; }
    QLabel *attachmentNote() const { return m_note; }
    // Why files just attached were refused, under the chips.
    QLabel *refusals() const { return m_refusals; }
    SurfaceStyle *attachButton() const { return m_attach; }
    FolderMenu *folderMenu() const { return m_folderMenu; }
    SkillPicker *skillPicker() const { return m_skillPicker; }
    ThinkingToggle *thinkingToggle() const { return m_thinking; }
    SurfaceStyle *sendButton() const { return m_send; }
    SurfaceStyle *stopButton() const { return m_stop; }
    // The "本次使用" line and its text.
    QWidget *skillLine() const { return m_skillLine; }
    QLabel *skillLineText() const { return m_skillLineText; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QWidget *makeEditorArea();
    QLayout *makeToolbar();
    QWidget *makeSkillLine();

    bool busy() const;
    void setDropTarget(bool target);
    // Follow the model: the draft's text, files and skill, and the run state.
    void showDraft();
    void showPlaceholder();
    void showRunState();
    void showRefusals();

    AppModel &m_model;
    bool m_dropTarget = false;
    ChipStrip *m_chips = nullptr;
    QLabel *m_note = nullptr;
    QLabel *m_refusals = nullptr;
    QLabel *m_placeholder = nullptr;
    RequestEditor *m_editor = nullptr;
    SurfaceStyle *m_attach = nullptr;
    FolderMenu *m_folderMenu = nullptr;
    SkillPicker *m_skillPicker = nullptr;
    ThinkingToggle *m_thinking = nullptr;
    SurfaceStyle *m_send = nullptr;
    SurfaceStyle *m_stop = nullptr;
    QWidget *m_skillLine = nullptr;
    QLabel *m_skillLineText = nullptr;
};
