#pragma once

#include <QString>

// The family the font system prefers for Simplified Chinese text, as the
// user's font configuration orders them; empty where it has none.
namespace ChineseFont {
QString preferredFamily();
}
