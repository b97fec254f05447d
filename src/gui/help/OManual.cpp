/*
 * Reads the manual's Markdown pages from the ":/manual/" resource directory and derives from their
 * text the page list, titles, the contents, each page's links and search results. Every read goes
 * through Text, which checks Exists first, so a missing page or a name with a slash gives empty
 * text. Title, Contents, Links and Search then see nothing rather than fail. Url and PageOf
 * convert between a page's file name and its qrc URL.
 */
#include "help/OManual.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace
{
const QString kRoot = QStringLiteral(":/manual/");

// [text](target): the target up to a blank or the closing parenthesis.
const QRegularExpression& LinkPattern()
{
    // Compiled once, on the first call. For "[Alarms](alarms.md)" it captures "alarms.md". "[x](a
    // b)" gives no match, because the blank stops the target before the closing parenthesis.
    static const QRegularExpression pattern(QStringLiteral("\\]\\(([^)\\s]+)\\)"));
    return pattern;
}
} // namespace

QStringList OManual::Pages()
{
    QStringList pages =
        QDir(kRoot).entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    return pages;
}

bool OManual::Exists(const QString& page)
{
    // Only files directly under kRoot qualify: the slash test keeps a name from reaching another
    // directory.
    return !page.isEmpty() && !page.contains(QLatin1Char('/')) && QFile::exists(kRoot + page);
}

QString OManual::Text(const QString& page)
{
    if (!Exists(page))
        return QString();
    QFile file(kRoot + page);
    // A page that exists but cannot be opened reads as empty, the same as a missing one.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QString OManual::Title(const QString& page)
{
    const QString text = Text(page);
    // Only "# " counts, so "## Setup" is skipped. For "# Connecting\r", trimmed() leaves
    // "Connecting".
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("# ")))
            return line.mid(2).trimmed();
    return page;
}

QUrl OManual::Url(const QString& page)
{
    return QUrl(QStringLiteral("qrc:/manual/") + page);
}

QString OManual::PageOf(const QUrl& url)
{
    if (url.scheme() != QStringLiteral("qrc") || !url.path().startsWith(QStringLiteral("/manual/")))
        return QString();
    // For "qrc:/manual/alarms.md" this is "alarms.md". Whether the page exists is not checked.
    return url.fileName();
}

std::vector<OContentsEntry> OManual::Contents()
{
    std::vector<OContentsEntry> entries;
    QString section;
    // Links that come before the first "## " heading get an empty section. A page linked twice
    // keeps only its first place and section.
    for (const QString& line : Text(QString::fromLatin1(kContents)).split(QLatin1Char('\n')))
    {
        if (line.startsWith(QStringLiteral("## ")))
        {
            section = line.mid(3).trimmed();
            continue;
        }
        auto it = LinkPattern().globalMatch(line);
        while (it.hasNext())
        {
            const QString page = it.next().captured(1);
            const bool known =
                std::any_of(entries.begin(), entries.end(),
                            [&](const OContentsEntry& e) { return e.m_strPage == page; });
            if (!known)
                entries.push_back({section, page});
        }
    }
    return entries;
}

QStringList OManual::Links(const QString& page)
{
    QStringList links;
    // Duplicates are kept, in text order.
    auto it = LinkPattern().globalMatch(Text(page));
    while (it.hasNext())
        links << it.next().captured(1);
    return links;
}

QStringList OManual::Search(const QString& words)
{
    // "  alarm   clear " becomes ["alarm", "clear"]. Counts are case-insensitive substring counts,
    // so "log" also counts inside "logon".
    const QStringList wanted = words.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (wanted.isEmpty())
        return {};
    QList<std::pair<int, QString>> found;
    for (const QString& page : Pages())
    {
        const QString text = Text(page);
        int hits = 0;
        bool all = true;
        // Example: page A has "alarm" 3 times and "clear" once, for 4 hits. Page B has "alarm" 5
        // times but no "clear", so it is left out.
        for (const QString& word : wanted)
        {
            const int n = int(text.count(word, Qt::CaseInsensitive));
            if (n == 0)
            {
                all = false;
                break;
            }
            hits += n;
        }
        if (all)
            found.append({hits, page});
    }
    // The sort is stable and Pages() is name-sorted, so pages with equal hits stay in name order.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList pages;
    for (const auto& [hits, page] : found)
        pages << page;
    return pages;
}
