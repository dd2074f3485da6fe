#include "AppModel.h"

AppModel::AppModel(std::optional<QUrl> storage, QObject *parent)
    : QObject(parent)
    , m_storage(storage.value_or(QUrl()))
{
}
