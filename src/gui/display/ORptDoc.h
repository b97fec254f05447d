#pragma once
// The document of a report window: the report filled by a builder, and its
// view once the window exists. Its title is the window caption and the
// printed page header. It lives as long as its window (the frame is its
// parent).
#include "report/ORptReport.h"

#include <QObject>
#include <QString>

class ORptEditView;

class ORptDoc : public QObject
{
    Q_OBJECT

public:
    explicit ORptDoc(QObject* parent = nullptr);

    // The window caption and the report's title.
    void SetTitle(const QString& title);
    QString Title() const { return m_strTitle; }

    ORptEditView* m_pView = nullptr; // the document's view; none until known
    ORptReport m_report;

signals:
    void titleChanged(const QString& title);

private:
    QString m_strTitle;
};
