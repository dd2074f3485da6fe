#pragma once

#include "store/ProxySetting.h"

#include <QWidget>

class AppModel;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The "网络代理" part of the settings sheet: the system's proxy, none, or one
// given by hand (type, host, port, an optional login) with a test that
// reaches the selected service through it. It edits copies; the sheet saves
// them when it closes. A stored password is never shown.
class ProxySettingsBlock : public QWidget
{
    Q_OBJECT

public:
    explicit ProxySettingsBlock(AppModel &model, QWidget *parent = nullptr);
    ~ProxySettingsBlock() override;

    // The setting as typed; a port that is no number reads as 0.
    ProxySetting typed() const;
    // Hands what is typed to the model. A refusal is shown under the fields,
    // with everything typed kept, and false returned.
    bool save();

signals:
    // Parts appeared or went: the sheet fits its height again.
    void resized();

private:
    void addModeRow();
    void addManualFields();
    void addTestRow();
    void showMode();
    void showTest();
    void showFeedback();
    void test();
    void setIssue(const QString &issue);
    // Placeholder of the password field, after whether one is stored.
    void showStoredPassword();
    // Drops the typed password from the field and overwrites its buffer.
    void wipePassword();

    AppModel &m_model;
    QComboBox *m_mode = nullptr;
    QWidget *m_manual = nullptr;
    QComboBox *m_kind = nullptr;
    QLineEdit *m_host = nullptr;
    QLineEdit *m_port = nullptr;
    QLineEdit *m_user = nullptr;
    QLineEdit *m_password = nullptr;
    QPushButton *m_test = nullptr;
    QLabel *m_target = nullptr;
    QLabel *m_feedback = nullptr;
    QLabel *m_issue = nullptr;
};
