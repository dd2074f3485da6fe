/*
 * Asks Fontconfig for its best match for zh-cn and returns that font's family name, or an empty
 * string when the match does not cover the language.
 */
#include "ChineseFont.h"

#include <fontconfig/fontconfig.h>

QString ChineseFont::preferredFamily()
{
    FcPattern *pattern = FcPatternCreate();
    if (!pattern)
        return {};
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8 *>("zh-cn"));
    // The user's rules and then the defaults must be applied to the pattern before FcFontMatch.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return {};
    QString family;
    FcChar8 *name = nullptr;
    FcLangSet *languages = nullptr;
    // A match that cannot write Chinese is only the font system's last resort.
    if (FcPatternGetLangSet(match, FC_LANG, 0, &languages) == FcResultMatch
        && FcLangSetHasLang(languages, reinterpret_cast<const FcChar8 *>("zh-cn")) != FcLangDifferentLang
        && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch)
        family = QString::fromUtf8(reinterpret_cast<const char *>(name));
    // The name points into the match, so it had to be copied into the QString first.
    FcPatternDestroy(match);
    return family;
}
