#pragma once
// The meter coefficient curve fit: from up to 15 calibration points of one
// profile and direction (K-factor, flow rate, kinematic viscosity), each
// point's Reynolds number, the K-factor percent check and the least-squares
// fit of the relative K-factor deviation on powers 1..7 of log10(Re):
//
//     (K - Knom) / Knom  ~  A + B L + C L^2 + ... + H L^7,   L = log10(Re)
//
// The powers are centred on their means and the slopes solved for with a
// rank-revealing QR factorisation of the centred design matrix; the normal
// matrix is never formed (its condition number reaches 1e19 on ordinary
// calibration data, far beyond double precision). The intercept follows from
// the means, and the standard error divides the residual sum of squares by
// n - 2. The dialog, vornctl and the tests all go through these functions.
#include <cstdint>
#include <string>
#include <vector>

class OConfigImage;

constexpr int kCurveFitPoints = 15;
constexpr int kCurveFitMinPoints = 10; // usable points a fit needs
constexpr int kMeterCoefficients = 8;  // A..H
constexpr int kCurveFitDegree = 7;

// One direction's points as the dialog shows them: flow rates in the
// configured display units, viscosities in cSt, K-factors as entered.
struct OCurveFitPoints
{
    float m_fKFactor[kCurveFitPoints] = {};
    float m_fFlowRate[kCurveFitPoints] = {};
    float m_fViscosity[kCurveFitPoints] = {};
};

// What the calculation takes from the configuration.
struct OCurveFitSetup
{
    float m_fKNominal = 0;       // "Flow: K-Factor"
    float m_fMaxChange = 0;      // "Flow: Max K-Factor % Change"
    bool m_bPercentCheck = true; // false: no K-factor percent check (vornctl without a limit)
    float m_fDiameter = 0;       // "General: Meter Diameter", inches
    uint32_t m_nUnitVolume = 1;  // display units of the flow rates
    uint32_t m_nUnitTime = 0;

    static OCurveFitSetup FromConfig(const OConfigImage& config);
};

enum class OFitStatus
{
    Ok,
    TooFewPoints,     // fewer than 10 usable points: no fit, no message
    NoNominalKFactor, // the nominal K-factor is 0: nothing is divided by it
    BadPoint,      // a usable point's Reynolds number or deviation is not a positive finite number
    RankDeficient, // the points do not determine a curve of degree 7
};

struct OCurveFitResult
{
    double m_dReynolds[kCurveFitPoints] = {}; // 0: the point is not usable
    std::vector<int> m_exceeding;             // point numbers (1..15) over the percent limit
    int m_nUsable = 0;
    OFitStatus m_eStatus = OFitStatus::TooFewPoints;
    int m_nBadPoint = 0; // OFitStatus::BadPoint: its number
    double m_dCoef[kMeterCoefficients] = {};
    double m_dStdError = 0;

    bool FitValid() const { return m_eStatus == OFitStatus::Ok; }
};

// The Reynolds number of a point from its flow rate in display units;
// 0 unless the diameter, the viscosity and the flow rate are all non-zero.
double CurveFitReynolds(float flowDisplay, float viscosity, const OCurveFitSetup& setup);

// The whole calculation: Reynolds numbers, the percent check (unless the
// nominal K-factor is 0) and, with 10 or more usable points, the fit.
OCurveFitResult CalculateCurveFit(const OCurveFitPoints& points, const OCurveFitSetup& setup);

// The least-squares fit alone. x: Reynolds numbers (> 0), y: relative
// deviations, the same length n (>= 2). False, with coef and stdError left
// alone, when the centred powers of log10(x) do not have full rank.
bool FitMeterCoefficients(const std::vector<double>& reynolds, const std::vector<double>& deviation,
                          double coef[kMeterCoefficients], double& stdError);

// 1 / (1 + A + B L + ... + H L^7), L = log10(reynolds).
double CompensationFactor(const double coef[kMeterCoefficients], double reynolds);

// The warning of the percent check for these point numbers ("" for none).
std::string KFactorPercentMessage(const std::vector<int>& points, float maxChange, float kNominal);
// The message of a fit that could not be made (NoNominalKFactor, BadPoint,
// RankDeficient); "" for Ok and TooFewPoints.
std::string CurveFitFailureMessage(const OCurveFitResult& result);

// The messages of one Calculate, in the order they are shown: the percent
// warning, then the reason a fit could not be made.
std::vector<std::string> CurveFitMessages(const OCurveFitResult& result,
                                          const OCurveFitSetup& setup);

// "gal/min", "bbl/hr", ...: the flow-rate units of the calibration points.
std::string FlowUnitsName(uint32_t unitVolume, uint32_t unitTime);

// How the dialog and vornctl show the values of a point and the fit.
constexpr const char* kFitKFactorFormat = "%.3f";
constexpr const char* kFitFlowRateFormat = "%.2f";
constexpr const char* kFitViscosityFormat = "%.3f";
constexpr const char* kFitReynoldsFormat = "%.5lf";
constexpr const char* kFitFactorFormat = "%.9lf";
constexpr const char* kFitCoefficientFormat = "%.14e   ";
constexpr const char* kFitStdErrorFormat = "%.9lf";

// The read-only cells of point i (0..14) after a calculation, "" when empty:
// nothing for a point without viscosity or flow rate, the Reynolds number
// when it is not 0, the compensation factor when the fit is valid too.
struct OCurveFitCells
{
    std::string m_strReynolds;
    std::string m_strFactor;
};
OCurveFitCells CurveFitRowCells(const OCurveFitPoints& points, const OCurveFitResult& result,
                                int i);

// A profile's points of one direction (0 forward, 1 reverse) in display
// units (the configuration's own, or the ones given), and the way back: OK
// of the dialog stores the points and, when the fit is valid, its
// coefficients.
OCurveFitPoints LoadCurveFitPoints(const OConfigImage& config, int profile, int direction);
OCurveFitPoints LoadCurveFitPoints(const OConfigImage& config, int profile, int direction,
                                   uint32_t unitVolume, uint32_t unitTime);
void StoreCurveFitPoints(OConfigImage& config, int profile, int direction,
                         const OCurveFitPoints& points);
void StoreCurveFitPoints(OConfigImage& config, int profile, int direction,
                         const OCurveFitPoints& points, uint32_t unitVolume, uint32_t unitTime);
void StoreMeterCoefficients(OConfigImage& config, int profile, int direction,
                            const double coef[kMeterCoefficients]);
// The profile's current coefficients of a direction.
const double* MeterCoefficients(const OConfigImage& config, int profile, int direction);
