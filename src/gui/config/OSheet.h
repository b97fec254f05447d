#pragma once
// "Configuration": the modal sheet in which a whole configuration of a unit
// is edited, on a working copy of its session's. Its extra buttons read the copy from the unit
// (Download), send it (Upload, after the send permission decision), read it
// from a .mtr file (Load) and write it to one (Save). OK offers to send or
// save what was not sent or saved; the owner then calls CommitChanges.
//
// The pages, in tab order: General, Flow, Profiles, Digital I/O, 4 to 20,
// Viscosity, Alarms, Communication. Each edits the working copy in place.
#include "comm/OCommSettings.h"
#include "config/OConfigImage.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class OPropertyPage;
class OUnitSession;
class QPushButton;
class QTabWidget;

class OSheet : public QDialog
{
    Q_OBJECT

public:
    enum : int
    {
        ID_DOWNLOAD = 999,
        ID_UPLOAD = 998,
        ID_FILE_OPEN = 57601,
        ID_FILE_SAVE = 57603,
    };

    // `unit`: the session whose configuration is edited and transferred.
    OSheet(OUnitSession& unit, const QString& caption, QWidget* parent = nullptr,
           int firstPage = 0);
    ~OSheet() override;

    int DoModal(); // IDOK or IDCANCEL
    // The working copies become the session's configuration and the
    // program's PC settings.
    virtual void CommitChanges();

    // The unit's configuration as last read from it or sent to it, given
    // while the session's holds changes the unit has not received (nullptr:
    // the session's is the unit's). The sheet keeps it up to date: Save and
    // OK without sending make the edits the session's, Download and a whole
    // Upload make the session's the unit's again; TakeUnitConfig gives it
    // back afterwards.
    void SetUnitConfig(const OConfigImage* unitConfig);
    std::unique_ptr<OConfigImage> TakeUnitConfig() { return std::move(m_pUnitConfig); }
    // The unit's configuration as the sheet knows it: the one given, else
    // the session's.
    const OConfigImage& UnitConfiguration() const;
    // Whether closing now would lose something typed: the working copy
    // differs from the session's, or the active page has a value typed and
    // not yet taken.
    bool HasChangedFields() const;

    int m_bInitialised = 0;
    OConfigImage m_config;                       // the working copy
    std::unique_ptr<OConfigImage> m_pFileConfig; // the file baseline
    OCommSettings m_pcSettings;                  // the PC settings copy

    int PageCount() const { return int(m_pages.size()); }
    OPropertyPage* Page(int index) const;
    OPropertyPage* GetActivePage() const;
    int GetActiveIndex() const;
    // Leaves the active page (saving it) and shows another; false when the
    // active page refused to be left.
    bool SetActivePage(int index);
    // Loads the active page from the working copy again.
    void ReloadActivePage();
    QPushButton* Button(int id) const;

    // The command handlers. Cancel and Escape (reject) ask first when
    // closing would lose changed fields: save them to a file, send them,
    // discard them, or go on editing.
    void OnOK();
    void reject() override;
    void OnFileSave();
    void OnFileOpen();
    void OnDownload();
    void OnUpload();

    // Chooses a file (save: true for Save); "" when the user cancels. Qt's
    // file dialogs unless a test puts its own answer here.
    std::function<QString(bool save)> m_fnChooseFile;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void AddPage(OPropertyPage* page);
    void Upload();
    // Save to a file; true when the file was written.
    bool SaveToFile();
    // The session's configuration becomes `config`: what the unit holds
    // stays known while the two differ.
    void MakeSessionConfig(const OConfigImage& config);
    void OnCurrentChanged(int index);
    void EnableTransfers();
    QString ChooseFile(bool save);

    OUnitSession& m_unit;
    std::unique_ptr<OConfigImage> m_pUnitConfig;
    QTabWidget* m_pTabs;
    std::vector<OPropertyPage*> m_pages;
    int m_nActive = -1;
    bool m_bSwitching = false;
};
