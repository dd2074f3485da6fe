#pragma once

#include "store/Service.h"

#include <QDialog>

class AppModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The sheet in which one service is set up: the credential of WorkBuddy or
// DeepSeek, or the tool path and custom model of Codex. It edits copies and
// hands them to the model, which validates and stores them; a stored secret
// is never shown.
class ProviderConfiguration : public QDialog
{
    Q_OBJECT

public:
    static constexpr int sheetWidth = 485;

    ProviderConfiguration(AppModel &model, Service service, QWidget *parent = nullptr);
    ~ProviderConfiguration() override;

    Service service() const { return m_service; }

    void done(int result) override;

private:
    void addTitle();
    void addCodexBlock();
    void addCredentialBlock();
    void addIssueLine();
    void addButtons();

    void save();
    void choosePath();
    void removeCredential();
    void setIssue(const QString &issue);
    // Placeholder and removal button follow whether a credential is stored.
    void showConfigured();
    // Drops the typed secret from the field and overwrites what is ours to overwrite.
    void wipeToken();

    AppModel &m_model;
    QVBoxLayout *m_column = nullptr;
    const Service m_service;
    QLineEdit *m_token = nullptr;
    QPushButton *m_remove = nullptr;
    QLineEdit *m_path = nullptr;
    QLineEdit *m_codexModel = nullptr;
    QLabel *m_issue = nullptr;
    QPushButton *m_save = nullptr;
};
