#pragma once

#include "ui/conversation/ConversationView.h"

#include <QList>

// The kinds of the conversation's rows, top to bottom.
inline QList<ConversationView::RowKind> kinds(const ConversationView &view)
{
    QList<ConversationView::RowKind> result;
    for (int row = 0; row < view.rowCount(); ++row)
        result.append(view.rowKind(row));
    return result;
}
