#pragma once
// The technicians' manual as the program carries it: Markdown pages compiled
// in under ":/manual" (from doc/manual), one page per topic. index.md is the
// contents: its "## " headings are the sections and its links, in order, the
// pages of each section.
#include <QString>
#include <QStringList>
#include <QUrl>

#include <vector>

struct OContentsEntry
{
    QString m_strSection;
    QString m_strPage;
};

class OManual
{
public:
    static constexpr const char* kContents = "index.md";

    // Every page, by file name ("connecting.md"), sorted.
    static QStringList Pages();
    static bool Exists(const QString& page);
    // The page's Markdown text; "" when there is no such page.
    static QString Text(const QString& page);
    // The page's first heading, or its file name when it has none.
    static QString Title(const QString& page);
    // Where a browser finds the page ("qrc:/manual/connecting.md").
    static QUrl Url(const QString& page);
    // The page a URL of the manual names; "" for anything else.
    static QString PageOf(const QUrl& url);

    // The contents page's sections and pages, in its order.
    static std::vector<OContentsEntry> Contents();
    // The targets of the page's links, as written ("alarms.md").
    static QStringList Links(const QString& page);
    // The pages holding every word of `words` (case-insensitive), most
    // mentions first; none for no words.
    static QStringList Search(const QString& words);
};
