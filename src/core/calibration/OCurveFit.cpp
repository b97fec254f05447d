/*
 * Fits a meter's K-factor deviation curve against the Reynolds number and turns it into stored
 * meter coefficients and the fit window's texts. CalculateCurveFit checks each point against the
 * allowed K-factor percent change, forms the Reynolds number of each usable point, and passes
 * log-Reynolds and relative deviation to FitMeterCoefficients, a least-squares polynomial solved
 * by pivoted QR. CompensationFactor evaluates the stored coefficients at a Reynolds number. The
 * Load and Store functions move points between the configuration profile, which keeps flow rates
 * in base units, and the display units the window uses.
 */
#include "calibration/OCurveFit.h"
#include "app/StrUtil.h"
#include "config/OConfigImage.h"
#include "config/OConfigNames.h"
#include "config/Units.h"

#include <Eigen/Dense>

#include <cmath>

namespace
{

// A pivot of the QR factorisation of the equilibrated centred powers below
// this fraction of the largest counts as zero. Ordinary calibration data
// (15 points over 2.5 decades) keep their smallest pivot near 1e-7 or 1e-8 of the
// largest; points at fewer than 8 different Reynolds numbers leave one at
// rounding level, below 1e-15.
constexpr double kRankThreshold = 1e-12;

// A point counts only with a nonzero flow and viscosity, on a meter whose diameter is not 0; the
// K-factor is not looked at.
bool IsUsable(float flowDisplay, float viscosity, const OCurveFitSetup& setup)
{
    return setup.m_fDiameter != 0 && viscosity != 0 && flowDisplay != 0;
}

std::string PointList(const std::vector<int>& points)
{
    std::string list;
    for (size_t i = 0; i < points.size(); ++i)
        list += (i == 0 ? StrPrintf("%d", points[i]) : StrPrintf(", %d", points[i]));
    return list;
}

} // namespace

OCurveFitSetup OCurveFitSetup::FromConfig(const OConfigImage& config)
{
    OCurveFitSetup setup;
    setup.m_fKNominal = config.m_Flow.m_fKFactor;
    setup.m_fMaxChange = config.m_Flow.m_fMaxKFactorChange;
    setup.m_fDiameter = config.m_General.m_fMeterDiameter;
    setup.m_nUnitVolume = config.m_General.m_nUnitVolume;
    setup.m_nUnitTime = config.m_General.m_nUnitTime;
    return setup;
}

double CurveFitReynolds(float flowDisplay, float viscosity, const OCurveFitSetup& setup)
{
    // Unusable points get a Reynolds number of 0, which the row cells later read as "no value".
    if (!IsUsable(flowDisplay, viscosity, setup))
        return 0;
    const double flowBase = FlowToBase(flowDisplay, setup.m_nUnitVolume, setup.m_nUnitTime);
    return ReynoldsNumber(flowBase, setup.m_fDiameter, viscosity);
}

OCurveFitResult CalculateCurveFit(const OCurveFitPoints& points, const OCurveFitSetup& setup)
{
    OCurveFitResult result;
    // A nominal K-factor of 0 (or one that is not a number) cannot be
    // divided by: neither the percent check nor the deviations are formed.
    const bool nominalOk = setup.m_fKNominal != 0 && std::isfinite(setup.m_fKNominal);

    // With a nominal K-factor of 100 and a maximum change of 2 percent, a point at 103 deviates 3
    // percent and its 1-based number is listed.
    if (nominalOk && setup.m_bPercentCheck)
        for (int i = 0; i < kCurveFitPoints; ++i)
        {
            float deviation = 0;
            if (points.m_fKFactor[i] != 0 && points.m_fViscosity[i] != 0 &&
                points.m_fFlowRate[i] != 0)
                deviation = std::fabs(points.m_fKFactor[i] - setup.m_fKNominal) /
                            setup.m_fKNominal * 100.0f;
            // A point with a zero K-factor, viscosity or flow keeps a deviation of 0, so an empty
            // row is not listed.
            if (deviation > setup.m_fMaxChange)
                result.m_exceeding.push_back(i + 1);
        }

    std::vector<double> x, y;
    std::vector<int> number;
    for (int i = 0; i < kCurveFitPoints; ++i)
    {
        // The Reynolds number is stored for every row, including the ones the fit skips.
        result.m_dReynolds[i] =
            CurveFitReynolds(points.m_fFlowRate[i], points.m_fViscosity[i], setup);
        if (!IsUsable(points.m_fFlowRate[i], points.m_fViscosity[i], setup))
            continue;
        x.push_back(result.m_dReynolds[i]);
        // The response is the relative deviation: K = 102 against a nominal 100 gives 0.02;
        // without a usable nominal a placeholder 0 is kept.
        y.push_back(nominalOk ? (double(points.m_fKFactor[i]) - double(setup.m_fKNominal)) /
                                    double(setup.m_fKNominal)
                              : 0.0);
        number.push_back(i + 1);
    }
    result.m_nUsable = int(x.size());
    // The checks run in a fixed order: too few usable points first, then a missing nominal
    // K-factor, then a bad point, then the fit itself.
    if (result.m_nUsable < kCurveFitMinPoints)
    {
        result.m_eStatus = OFitStatus::TooFewPoints;
        return result;
    }
    if (!nominalOk)
    {
        result.m_eStatus = OFitStatus::NoNominalKFactor;
        return result;
    }
    for (size_t j = 0; j < x.size(); ++j)
        if (!(x[j] > 0) || !std::isfinite(x[j]) || !std::isfinite(y[j]))
        {
            result.m_eStatus = OFitStatus::BadPoint;
            result.m_nBadPoint = number[j];
            return result;
        }
    result.m_eStatus = FitMeterCoefficients(x, y, result.m_dCoef, result.m_dStdError)
                           ? OFitStatus::Ok
                           : OFitStatus::RankDeficient;
    // When the result is not a valid fit, no coefficients from a failed solve are left behind.
    if (!result.FitValid())
        for (double& c : result.m_dCoef)
            c = 0;
    return result;
}

bool FitMeterCoefficients(const std::vector<double>& reynolds, const std::vector<double>& deviation,
                          double coef[kMeterCoefficients], double& stdError)
{
    const Eigen::Index n = Eigen::Index(reynolds.size());
    // Mismatched lengths, or fewer points than the fitted powers plus the intercept, cannot give a
    // fit.
    if (n != Eigen::Index(deviation.size()) || n < kCurveFitDegree + 1)
        return false;

    Eigen::VectorXd y(n);
    Eigen::MatrixXd g(n, kCurveFitDegree);
    for (Eigen::Index j = 0; j < n; ++j)
    {
        // Column k holds l to the power k + 1, with l = log10(Re); the constant term is not a
        // column but is recovered from the means.
        const double l = std::log10(reynolds[size_t(j)]);
        y(j) = deviation[size_t(j)];
        g(j, 0) = l;
        for (int k = 1; k < kCurveFitDegree; ++k)
            g(j, k) = std::pow(l, k + 1);
    }
    if (!g.allFinite() || !y.allFinite())
        return false;

    // Centred powers and response.
    const Eigen::RowVectorXd mean = g.colwise().mean();
    Eigen::MatrixXd gc = g.rowwise() - mean;
    const double yMean = y.mean();
    const Eigen::VectorXd yc = y.array() - yMean;

    // Columns scaled to unit length: the same least-squares problem, and a
    // rank decision that does not depend on the size of L^7 against L.
    const Eigen::RowVectorXd norm = gc.colwise().norm();
    // A zero column norm means every point has the same Reynolds number, which leaves the columns
    // without information.
    if (!(norm.minCoeff() > 0))
        return false;
    gc.array().rowwise() /= norm.array();

    Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(gc);
    qr.setThreshold(kRankThreshold);
    // A rank below the number of powers means the points do not determine every coefficient, and
    // the fit is refused.
    if (qr.rank() < kCurveFitDegree)
        return false;
    // The solution of the scaled problem is divided by the same column norms to give slopes for
    // the unscaled powers.
    const Eigen::VectorXd slopes = (qr.solve(yc).array() / norm.transpose().array()).matrix();
    // The intercept makes the fitted curve pass through the mean point: yMean minus the mean
    // powers times the slopes.
    const double intercept = yMean - mean.dot(slopes);

    const Eigen::VectorXd residual = y - ((g * slopes).array() + intercept).matrix();
    stdError = std::sqrt(residual.squaredNorm() / double(n - 2));
    // coef[k] multiplies l to the power k, the layout CompensationFactor evaluates.
    coef[0] = intercept;
    for (int k = 0; k < kCurveFitDegree; ++k)
        coef[k + 1] = slopes(k);
    return true;
}

double CompensationFactor(const double coef[kMeterCoefficients], double reynolds)
{
    // Horner's rule on the coefficients in log10(Re): with coef[0] = 0.01 and every other
    // coefficient 0 the factor is 1 / 1.01 = 0.990.
    const double l = std::log10(reynolds);
    double poly = coef[kMeterCoefficients - 1];
    for (int k = kMeterCoefficients - 2; k >= 0; --k)
        poly = poly * l + coef[k];
    return 1.0 / (1.0 + poly);
}

std::string KFactorPercentMessage(const std::vector<int>& points, float maxChange, float kNominal)
{
    if (points.empty())
        return std::string();
    // One point takes the singular wording, two or more the plural.
    const char* head =
        points.size() == 1
            ? "The following point exceeds the maximum K-Factor percent change\nallowed by the "
              "current configuration:  Point %s\n\n"
            : "The following points exceed the maximum K-Factor percent change\nallowed by the "
              "current configuration:  Points %s\n\n";
    return StrPrintf(head, PointList(points).c_str()) +
           StrPrintf("(The K-Factor values entered should be within %.1f percent of %.3f.)",
                     double(maxChange), double(kNominal));
}

std::string CurveFitFailureMessage(const OCurveFitResult& result)
{
    switch (result.m_eStatus)
    {
    case OFitStatus::NoNominalKFactor:
        return "The meter coefficients cannot be calculated: the K-Factor of the configuration "
               "is 0.\n\nPlease enter the meter's K-Factor on the Flow page first.";
    case OFitStatus::BadPoint:
        return StrPrintf("The meter coefficients cannot be calculated: the Reynolds Number of "
                         "point %d is not a positive number.\n\nPlease check its flow rate and "
                         "viscosity, and the meter diameter.",
                         result.m_nBadPoint);
    case OFitStatus::RankDeficient:
        return "The meter coefficients cannot be calculated: the points do not lie at enough "
               "different Reynolds Numbers to determine the curve.\n\nPlease enter points at "
               "8 or more different Reynolds Numbers.";
    // A successful fit has no failure text, and too few points also gets none here.
    case OFitStatus::Ok:
    case OFitStatus::TooFewPoints:
        break;
    }
    return std::string();
}

std::vector<std::string> CurveFitMessages(const OCurveFitResult& result,
                                          const OCurveFitSetup& setup)
{
    std::vector<std::string> messages;
    // The percent-change text comes before the failure text.
    if (!result.m_exceeding.empty())
        messages.push_back(
            KFactorPercentMessage(result.m_exceeding, setup.m_fMaxChange, setup.m_fKNominal));
    if (std::string failure = CurveFitFailureMessage(result); !failure.empty())
        messages.push_back(std::move(failure));
    return messages;
}

std::string FlowUnitsName(uint32_t unitVolume, uint32_t unitTime)
{
    // A volume unit beyond the name table gives an empty volume name, leaving "/" and the time
    // name.
    return std::string(unitVolume < 5 ? g_szUnitVolumeNames[unitVolume] : "") + "/" +
           FlowTimeShortName(unitTime);
}

OCurveFitCells CurveFitRowCells(const OCurveFitPoints& points, const OCurveFitResult& result, int i)
{
    OCurveFitCells cells;
    const double re = result.m_dReynolds[i];
    // An unusable row gets empty cells; the factor cell is filled only when the fit is valid.
    if (points.m_fViscosity[i] == 0 || points.m_fFlowRate[i] == 0 || re == 0)
        return cells;
    cells.m_strReynolds = StrPrintf(kFitReynoldsFormat, re);
    if (result.FitValid())
        cells.m_strFactor = StrPrintf(kFitFactorFormat, CompensationFactor(result.m_dCoef, re));
    return cells;
}

OCurveFitPoints LoadCurveFitPoints(const OConfigImage& config, int profile, int direction)
{
    return LoadCurveFitPoints(config, profile, direction, config.m_General.m_nUnitVolume,
                              config.m_General.m_nUnitTime);
}

OCurveFitPoints LoadCurveFitPoints(const OConfigImage& config, int profile, int direction,
                                   uint32_t unitVolume, uint32_t unitTime)
{
    const OCfgProfile& p = config.m_Profile[profile];
    OCurveFitPoints points;
    for (int i = 0; i < kCurveFitPoints; ++i)
    {
        points.m_fKFactor[i] = p.m_fFitKFactor[direction][i];
        points.m_fViscosity[i] = p.m_fFitViscosity[direction][i];
        // The profile keeps flow rates in base units; they are converted to the given display
        // units and narrowed to float.
        points.m_fFlowRate[i] =
            float(FlowFromBase(p.m_fFitFlowRate[direction][i], unitVolume, unitTime));
    }
    return points;
}

void StoreCurveFitPoints(OConfigImage& config, int profile, int direction,
                         const OCurveFitPoints& points)
{
    StoreCurveFitPoints(config, profile, direction, points, config.m_General.m_nUnitVolume,
                        config.m_General.m_nUnitTime);
}

void StoreCurveFitPoints(OConfigImage& config, int profile, int direction,
                         const OCurveFitPoints& points, uint32_t unitVolume, uint32_t unitTime)
{
    OCfgProfile& p = config.m_Profile[profile];
    for (int i = 0; i < kCurveFitPoints; ++i)
    {
        p.m_fFitKFactor[direction][i] = points.m_fKFactor[i];
        p.m_fFitViscosity[direction][i] = points.m_fViscosity[i];
        // The inverse conversion of the load, back into base units, with the units given by the
        // caller.
        p.m_fFitFlowRate[direction][i] =
            float(FlowToBase(points.m_fFlowRate[i], unitVolume, unitTime));
    }
}

void StoreMeterCoefficients(OConfigImage& config, int profile, int direction,
                            const double coef[kMeterCoefficients])
{
    OCfgProfile& p = config.m_Profile[profile];
    // Direction 0 selects the forward coefficients, any other value the reverse ones.
    double* target = direction == 0 ? p.m_dForward : p.m_dReverse;
    for (int k = 0; k < kMeterCoefficients; ++k)
        target[k] = coef[k];
}

const double* MeterCoefficients(const OConfigImage& config, int profile, int direction)
{
    const OCfgProfile& p = config.m_Profile[profile];
    return direction == 0 ? p.m_dForward : p.m_dReverse;
}
