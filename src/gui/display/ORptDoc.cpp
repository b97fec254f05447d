#include "display/ORptDoc.h"

ORptDoc::ORptDoc(QObject* parent) : QObject(parent) {}

void ORptDoc::SetTitle(const QString& title)
{
    m_strTitle = title;
    // Titles are plain ASCII ("VORN ... REPORT - %d ").
    m_report.SetReportTitle(title.toStdString());
    emit titleChanged(title);
}
