#include "Uplift/Version.h"

#include <QStringList>

#include <algorithm>

namespace uplift {
namespace {

struct Component {
    qulonglong number = 0;
    QString suffix;
};

// Only the digits 0 to 9 make a number; other scripts' digits are a suffix like any letter.
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

Component parseComponent(const QString& text) {
    Component component;
    qsizetype digits = 0;
    while (digits < text.size() && isAsciiDigit(text[digits])) ++digits;
    // Absurdly long numbers saturate rather than wrap, so they still order sensibly.
    bool ok = false;
    component.number = digits ? text.left(digits).toULongLong(&ok) : 0;
    if (digits && !ok) component.number = ~0ULL;
    component.suffix = text.mid(digits);
    return component;
}

int compareComponents(const Component& a, const Component& b) {
    if (a.number != b.number) return a.number < b.number ? -1 : 1;
    if (a.suffix == b.suffix) return 0;
    // A pre-release ("3-beta") precedes its release ("3").
    if (a.suffix.isEmpty()) return 1;
    if (b.suffix.isEmpty()) return -1;
    return a.suffix.compare(b.suffix) < 0 ? -1 : 1;
}

}  // namespace

int compareVersions(const QString& a, const QString& b) {
    const QStringList left = a.trimmed().split(u'.');
    const QStringList right = b.trimmed().split(u'.');
    const qsizetype count = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < count; ++i) {
        const Component x = i < left.size() ? parseComponent(left[i]) : Component{};
        const Component y = i < right.size() ? parseComponent(right[i]) : Component{};
        if (const int order = compareComponents(x, y)) return order;
    }
    return 0;
}

bool isComparableVersion(const QString& version) {
    const QString trimmed = version.trimmed();
    return !trimmed.isEmpty() && isAsciiDigit(trimmed[0]);
}

}  // namespace uplift
