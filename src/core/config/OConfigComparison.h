#pragma once
// Two configurations compared setting by setting: the configuration
// variables of the register map (category RC_CONFIG) in register order, each
// side decoded as the unit would receive it and shown as the value editor
// shows it. vornctl mtr diff and diff, the desktop's Compare dialog and the
// configuration sheet's upload preview all use it.
//
// What counts as a difference: the value, not its shown text. Texts are
// compared up to their end (as the unit shows them); numbers by their value,
// so two doubles equal to the editor's nine digits but not further are a
// difference, and are then shown with all seventeen digits; a float's nine
// digits already tell every float apart. 0 and -0 differ (the unit would
// receive other bytes); two NaNs are equal.
//
// A variable that one side's firmware revision does not hold is named as
// such and not compared. The firmware revision itself is compared, though
// read-only: when it differs, that is worth its line. The passwords are no
// configuration variables (the unit never sends them back, an upload never
// sends them): they are never compared, never shown.
#include <string>
#include <vector>

class OConfigImage;
struct ORegisterDef;

struct OConfigDifference
{
    const ORegisterDef* m_pDef = nullptr;
    // Whether each side's firmware revision holds the variable; when one
    // does not, the other side's value is given and nothing is compared.
    bool m_bInA = true;
    bool m_bInB = true;
    // The values as the value editor shows them (texts as the image holds
    // them, code page 1252); empty for a side that does not hold it.
    std::string m_strA;
    std::string m_strB;
    // The values exactly: the editor's text, or for a real number the
    // shortest text that gives it back; "" for a side that does not hold it.
    std::string m_strExactA;
    std::string m_strExactB;

    bool Compared() const { return m_bInA && m_bInB; }
};

class OConfigComparison
{
public:
    OConfigComparison() = default;
    // Compares a with b; each side's firmware revision is its own
    // m_nFirmwareRevision.
    OConfigComparison(const OConfigImage& a, const OConfigImage& b);
    // The same with the revisions that decide what each side holds given.
    OConfigComparison(const OConfigImage& a, int revisionA, const OConfigImage& b, int revisionB);

    // What an upload changes in a unit whose configuration is `unit` (as
    // last read; its revision is the unit's): the settings the upload of
    // `sent`, made with `fileRevision`, sends (UploadSends) whose value
    // differs. A is the unit, B what goes.
    static OConfigComparison UploadChanges(const OConfigImage& unit, const OConfigImage& sent,
                                           int fileRevision);

    bool Equal() const { return m_differences.empty(); }

    // One line, UTF-8, without its line end:
    //   5050 "Flow: K-Factor": 4.27500000e+001 -> 1.25000000e+001
    //   1102 "General: Company name": "ACME" -> "Quillon"
    //   1261 "IO: Pulse Output Configuration 1": not in A (firmware 2.50)
    // Texts stand in double quotes (an empty one shows), a quote, a
    // backslash and control characters escaped with a backslash; nameA and
    // nameB name the sides.
    std::string Line(const OConfigDifference& d, const std::string& nameA,
                     const std::string& nameB) const;
    // One JSON object, UTF-8:
    //   {"address":5050,"description":"Flow: K-Factor","a":42.75,"b":12.5}
    //   {"address":1261,"description":"...","not_in":"a","firmware":"2.50","b":1}
    // Texts are strings, numbers exact (shortest form), a number that is not
    // finite null.
    std::string Json(const OConfigDifference& d) const;
    // A value of a difference for a person: the editor's text, a text in
    // UTF-8 (no quotes), "not in firmware 2.50" for a side without it.
    std::string CellText(const OConfigDifference& d, bool sideB) const;

    // A row per difference for a table: address, description, CellText of
    // A and of B, in UTF-8.
    std::vector<std::vector<std::string>> Rows() const;
    // A row per difference as the configuration sheet shows the setting
    // (config/OSettingForm.h): its page, its label there, each side's value
    // in that side's display units, and the register ("1208 Flow: Minimum
    // Frequency"). Where two values look the same on the page, the value
    // editor's digits tell them apart. a and b are the configurations compared.
    std::vector<std::vector<std::string>> ShownRows(const OConfigImage& a,
                                                    const OConfigImage& b) const;
    // The titles of ShownRows' columns, with the sides' names.
    static std::vector<std::string> ShownColumns(const std::string& nameA,
                                                 const std::string& nameB);

    // "2.50" for 250.
    static std::string RevisionText(int revision);

    int m_nRevisionA = 0;
    int m_nRevisionB = 0;
    std::vector<OConfigDifference> m_differences;
};

// Before an upload: the settings it will change (UploadChanges), as a list
// the person confirms (or a line saying nothing differs, since the unit may
// have changed since it was read). True when they confirm.
bool ConfirmUploadChanges(const OConfigImage& unit, const OConfigImage& sent, int fileRevision);
