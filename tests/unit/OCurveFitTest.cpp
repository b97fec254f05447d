// The meter coefficient curve fit: against an exact reference on realistic
// calibration data, the sets it must refuse, the usable-point rules, the
// K-factor percent warning and the unit conversions of the stored points.
#include "calibration/OCurveFit.h"
#include "config/OConfigImage.h"
#include "config/Units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{

// 15 points of a 6-inch meter from Re 2000 to 800000, K within 0.3 % of the
// nominal 850.25 (K-factor, flow rate in bbl/hr, viscosity in cSt).
const char* const kPoints[kCurveFitPoints][3] = {
    {"851.989", "216.82", "40.000"}, {"851.520", "332.64", "40.000"},
    {"851.110", "318.94", "25.000"}, {"850.724", "489.30", "25.000"},
    {"850.227", "360.31", "12.000"}, {"849.837", "552.76", "12.000"},
    {"849.845", "459.33", "6.500"},  {"850.088", "704.68", "6.500"},
    {"850.328", "532.22", "3.200"},  {"850.375", "816.49", "3.200"},
    {"850.393", "704.59", "1.800"},  {"850.392", "1080.92", "1.800"},
    {"850.341", "1013.39", "1.100"}, {"850.444", "1554.67", "1.100"},
    {"850.452", "2385.06", "1.100"},
};

// The least-squares solution of these points solved in exact rational
// arithmetic from the program's own double-precision log10(Re) and
// deviations (tests/data/curve_fit_reference.py).
const char* const kReferenceCoef[kMeterCoefficients] = {
    "4.566619509150677612787616273146e+1", "-7.303318860159918983023300023889e+1",
    "4.964723920048294875706347289947e+1", "-1.859200813145689135282597051775e+1",
    "4.142042994375150342134602641645e+0", "-5.490270154366332741274755693407e-1",
    "4.009724788288939735129236538611e-2", "-1.245016830232219142654633728933e-3",
};
// The residual standard error of the same exact solution, checked below with a relative tolerance
// of one part in a million.
const char* const kReferenceStdError = "4.809506574335487501132354863515e-5";
// The compensation factor that the exact coefficients give at each reference point's Reynolds
// number, in the order of kPoints; the test compares them with an absolute tolerance of 1e-9.
const char* const kReferenceFactor[kCurveFitPoints] = {
    "9.979579190430402436507722454522e-1", "9.985233575999057200395423338701e-1",
    "9.989371950462788486508795384390e-1", "9.994980754913070739980659292862e-1",
    "1.000060296442361494270419931162e+0", "1.000409878158598110478047797215e+0",
    "1.000450563889322199396522129197e+0", "1.000246461409686229846101914522e+0",
    "9.999678638192878821673100758110e-1", "9.997888744837527326552480588938e-1",
    "9.997859828546234125123109635031e-1", "9.998852809695454486521306676412e-1",
    "9.999057073758279214270323627632e-1", "9.997468177760197204287158916867e-1",
    "9.997691560705711626990218313738e-1",
};

// Parses each text to float with strtof, so every one of the kCurveFitPoints slots gets a
// K-factor, flow rate and viscosity, and all 15 points are usable under ReferenceSetup.
OCurveFitPoints ReferencePoints()
{
    OCurveFitPoints p;
    for (int i = 0; i < kCurveFitPoints; ++i)
    {
        p.m_fKFactor[i] = std::strtof(kPoints[i][0], nullptr);
        p.m_fFlowRate[i] = std::strtof(kPoints[i][1], nullptr);
        p.m_fViscosity[i] = std::strtof(kPoints[i][2], nullptr);
    }
    return p;
}

// Matches the reference data: a 6-inch meter with nominal K 850.25 and flow in bbl/hr, which puts
// the Reynolds numbers between about 2000 and 800000.
OCurveFitSetup ReferenceSetup()
{
    OCurveFitSetup s;
    s.m_fKNominal = 850.25f;
    // A 0.5 % limit lists no reference point, since every one of them lies within 0.3 % of the
    // nominal K.
    s.m_fMaxChange = 0.5f;
    s.m_fDiameter = 6.0f;
    s.m_nUnitVolume = 1; // bbl
    s.m_nUnitTime = 0;   // per hour
    return s;
}

// A set on a smooth curve with n usable points at the first n Reynolds
// numbers of the reference; the rest have a K-factor only.
OCurveFitPoints FirstPoints(int n)
{
    // Zeroing a point's flow rate makes it unusable while its K-factor stays set, so the first n
    // points, lowest Reynolds numbers first, are the only ones fitted.
    OCurveFitPoints p = ReferencePoints();
    for (int i = n; i < kCurveFitPoints; ++i)
        p.m_fFlowRate[i] = 0;
    return p;
}

} // namespace

// Fits all 15 reference points. Each of the eight coefficients and the standard error must match
// the exact solution to one part in a million, and each point's compensation factor must match to
// 1e-9 absolute.
TEST(OCurveFit, MatchesTheExactSolutionOnRealisticPoints)
{
    const OCurveFitResult r = CalculateCurveFit(ReferencePoints(), ReferenceSetup());
    ASSERT_EQ(r.m_eStatus, OFitStatus::Ok);
    EXPECT_EQ(r.m_nUsable, 15);
    EXPECT_TRUE(r.m_exceeding.empty());
    for (int k = 0; k < kMeterCoefficients; ++k)
    {
        // strtod keeps the reference's full double precision, and the tolerance scales with each
        // coefficient's magnitude, so the small H coefficient gets a bound as tight as the large
        // A.
        const double ref = std::strtod(kReferenceCoef[k], nullptr);
        EXPECT_NEAR(r.m_dCoef[k], ref, 1e-6 * std::fabs(ref)) << "coefficient " << char('A' + k);
    }
    const double refStd = std::strtod(kReferenceStdError, nullptr);
    EXPECT_NEAR(r.m_dStdError, refStd, 1e-6 * refStd);
    // Evaluating CompensationFactor at the fit's own m_dReynolds also checks that the Reynolds
    // numbers are stored per point, in the order of the input.
    for (int i = 0; i < kCurveFitPoints; ++i)
        EXPECT_NEAR(CompensationFactor(r.m_dCoef, r.m_dReynolds[i]),
                    std::strtod(kReferenceFactor[i], nullptr), 1e-9)
            << "point " << i + 1;
}

TEST(OCurveFit, ReynoldsNumbersOfThePoints)
{
    const OCurveFitResult r = CalculateCurveFit(ReferencePoints(), ReferenceSetup());
    // 216.82 bbl/hr x 2213.78 / 6 in / 40 cSt
    EXPECT_NEAR(r.m_dReynolds[0], double(216.82f) * 2213.78 / 6.0 / 40.0, 1e-9);
    // Point 15 is 2385.06 × 2213.78 / 6 / 1.1 ≈ 799999.7, the top of the reference range; the 0.1
    // tolerance allows for the float rounding of 2385.06.
    EXPECT_NEAR(r.m_dReynolds[14], 799999.7, 0.1);
}

// Ten usable points is the fewest that are fitted; nine give TooFewPoints, and FitValid follows
// the status in each case.
TEST(OCurveFit, NineUsablePointsGiveNoFitTenDo)
{
    struct
    {
        int usable;
        OFitStatus status;
    } cases[] = {{9, OFitStatus::TooFewPoints}, {10, OFitStatus::Ok}, {15, OFitStatus::Ok}};
    for (const auto& c : cases)
    {
        const OCurveFitResult r = CalculateCurveFit(FirstPoints(c.usable), ReferenceSetup());
        EXPECT_EQ(r.m_nUsable, c.usable);
        EXPECT_EQ(r.m_eStatus, c.status) << c.usable;
        EXPECT_EQ(r.FitValid(), c.usable >= 10);
        // TooFewPoints yields no failure message, unlike the refused sets in the test below.
        EXPECT_TRUE(CurveFitFailureMessage(r).empty()) << "too few points is no error";
    }
}

TEST(OCurveFit, APointWithAKFactorButNoFlowIsNeitherFittedNorChecked)
{
    OCurveFitPoints p = ReferencePoints();
    // Point 4 loses its flow rate while its K-factor is pushed far from nominal. It leaves the
    // usable count, gets Reynolds number 0 and is skipped by the percent check, so nothing is
    // listed.
    p.m_fFlowRate[3] = 0;
    p.m_fKFactor[3] = 2000.0f; // far outside any limit
    const OCurveFitResult r = CalculateCurveFit(p, ReferenceSetup());
    EXPECT_EQ(r.m_nUsable, 14);
    EXPECT_EQ(r.m_dReynolds[3], 0.0);
    EXPECT_TRUE(r.m_exceeding.empty());
    EXPECT_TRUE(r.FitValid());

    // The same with a zero viscosity, and with a meter diameter of 0 nothing is usable.
    p.m_fFlowRate[3] = 100.0f;
    // With the flow restored, a zero viscosity also makes the point unusable rather than bad; a
    // negative viscosity is what gives BadPoint, as the refusal test shows.
    p.m_fViscosity[3] = 0;
    EXPECT_EQ(CalculateCurveFit(p, ReferenceSetup()).m_nUsable, 14);
    // A zero diameter leaves no point with a usable Reynolds number, so the count is 0 and the
    // status is TooFewPoints, not an error.
    OCurveFitSetup noDiameter = ReferenceSetup();
    noDiameter.m_fDiameter = 0;
    const OCurveFitResult none = CalculateCurveFit(ReferencePoints(), noDiameter);
    EXPECT_EQ(none.m_nUsable, 0);
    EXPECT_EQ(none.m_eStatus, OFitStatus::TooFewPoints);
}

TEST(OCurveFit, PercentWarningNamesEveryPointOverTheLimit)
{
    OCurveFitPoints p;
    // 1006 and 994 are each 0.6 % from the nominal 1000, over the 0.5 % limit; 1004 is 0.4 % off
    // and passes.
    p.m_fKFactor[0] = 1006.0f;
    p.m_fKFactor[1] = 994.0f;
    p.m_fKFactor[2] = 1004.0f; // within the limit
    p.m_fKFactor[3] = 1010.0f; // no flow rate: not checked
    for (int i = 0; i < 4; ++i)
    {
        p.m_fViscosity[i] = 1.0f;
        p.m_fFlowRate[i] = i == 3 ? 0.0f : 100.0f;
    }
    OCurveFitSetup s;
    s.m_fKNominal = 1000.0f;
    s.m_fMaxChange = 0.5f;
    s.m_fDiameter = 4.0f;
    const OCurveFitResult r = CalculateCurveFit(p, s);
    // m_exceeding holds one-based point numbers in point order, so indexes 0 and 1 appear as 1 and
    // 2.
    EXPECT_EQ(r.m_exceeding, (std::vector<int>{1, 2}));
    EXPECT_EQ(CurveFitMessages(r, s),
              std::vector<std::string>{
                  "The following points exceed the maximum K-Factor percent change\nallowed by "
                  "the current configuration:  Points 1, 2\n\n(The K-Factor values entered "
                  "should be within 0.5 percent of 1000.000.)"});
    // One point takes the singular wording. The limit is printed with one decimal and the nominal
    // K with three.
    EXPECT_EQ(KFactorPercentMessage({12}, 1.0f, 21.5f),
              "The following point exceeds the maximum K-Factor percent change\nallowed by the "
              "current configuration:  Point 12\n\n(The K-Factor values entered should be within "
              "1.0 percent of 21.500.)");
    // An empty list gives an empty message, which is how no warning is added.
    EXPECT_EQ(KFactorPercentMessage({}, 0.5f, 1000.0f), "");

    // vornctl without a limit does not check.
    s.m_bPercentCheck = false;
    // With m_bPercentCheck false the check is skipped entirely, so even the 0.6 % points go
    // unlisted.
    EXPECT_TRUE(CalculateCurveFit(p, s).m_exceeding.empty());
}

// Each case alters the reference set so that the fit is refused. The test checks the status, that
// every coefficient is zeroed, and the words that open the last message.
TEST(OCurveFit, RefusedSetsGiveAMessageAndNoCoefficients)
{
    struct
    {
        const char* name;
        void (*change)(OCurveFitPoints&, OCurveFitSetup&);
        OFitStatus status;
        const char* messageStart;
    } cases[] = {
        {"every point at one Reynolds number",
         [](OCurveFitPoints& p, OCurveFitSetup&)
         {
             for (int i = 0; i < kCurveFitPoints; ++i)
             {
                 p.m_fFlowRate[i] = 500.0f;
                 p.m_fViscosity[i] = 10.0f;
             }
         },
         OFitStatus::RankDeficient,
         "The meter coefficients cannot be calculated: the points do "
         "not lie at enough different Reynolds Numbers"},
        {"seven different Reynolds numbers",
         [](OCurveFitPoints& p, OCurveFitSetup&)
         {
             const OCurveFitPoints ref = ReferencePoints();
             for (int i = 0; i < kCurveFitPoints; ++i)
             {
                 // (i % 7) * 2 cycles through reference indexes 0, 2, …, 12, giving seven distinct
                 // Reynolds numbers, one fewer than the eight coefficients.
                 p.m_fFlowRate[i] = ref.m_fFlowRate[(i % 7) * 2];
                 p.m_fViscosity[i] = ref.m_fViscosity[(i % 7) * 2];
             }
         },
         OFitStatus::RankDeficient,
         "The meter coefficients cannot be calculated: the points do "
         "not lie at enough different Reynolds Numbers"},
        {"nominal K-factor 0", [](OCurveFitPoints&, OCurveFitSetup& s) { s.m_fKNominal = 0; },
         OFitStatus::NoNominalKFactor,
         "The meter coefficients cannot be calculated: the K-Factor of the configuration is 0."},
        {"negative viscosity",
         [](OCurveFitPoints& p, OCurveFitSetup&) { p.m_fViscosity[4] = -12.0f; },
         OFitStatus::BadPoint,
         "The meter coefficients cannot be calculated: the Reynolds Number of point 5 is not a "
         "positive number."},
    };
    for (const auto& c : cases)
    {
        OCurveFitPoints p = ReferencePoints();
        OCurveFitSetup s = ReferenceSetup();
        s.m_fMaxChange = 0; // every point would be listed, were the nominal K-factor usable
        // The limit of 0 makes the percent warning come first whenever the nominal K is usable,
        // which is why only messages.back() is compared with the refusal text.
        c.change(p, s);
        const OCurveFitResult r = CalculateCurveFit(p, s);
        EXPECT_EQ(r.m_eStatus, c.status) << c.name;
        EXPECT_FALSE(r.FitValid()) << c.name;
        for (double coef : r.m_dCoef)
            EXPECT_EQ(coef, 0.0) << c.name;
        const std::vector<std::string> messages = CurveFitMessages(r, s);
        ASSERT_FALSE(messages.empty()) << c.name;
        // rfind with position 0 can match only at the start, so this tests that the message begins
        // with messageStart.
        EXPECT_EQ(messages.back().rfind(c.messageStart, 0), 0u) << messages.back();
        // With a nominal K of 0 no percent change can be formed, so no point is listed and the
        // refusal is the only message.
        if (c.status == OFitStatus::NoNominalKFactor)
        {
            EXPECT_TRUE(r.m_exceeding.empty()) << "nothing divided by 0";
            EXPECT_EQ(messages.size(), 1u);
        }
    }

    // Eight different Reynolds numbers determine the curve.
    OCurveFitPoints eight = ReferencePoints();
    for (int i = 0; i < kCurveFitPoints; ++i)
    {
        // (i % 8) * 2 % 15 cycles through indexes 0, 2, …, 14, giving eight distinct Reynolds
        // numbers, which is enough for the fit to succeed.
        eight.m_fFlowRate[i] = ReferencePoints().m_fFlowRate[(i % 8) * 2 % 15];
        eight.m_fViscosity[i] = ReferencePoints().m_fViscosity[(i % 8) * 2 % 15];
    }
    EXPECT_EQ(CalculateCurveFit(eight, ReferenceSetup()).m_eStatus, OFitStatus::Ok);
}

TEST(OCurveFit, PointsAreStoredInBarrelsPerHourAndShownInTheDisplayUnits)
{
    OConfigImage config;
    config.m_General.m_nUnitVolume = 0; // gal
    config.m_General.m_nUnitTime = 1;   // per minute
    config.m_General.m_fMeterDiameter = 4.0f;
    OCurveFitPoints p;
    p.m_fKFactor[0] = 1000.0f;
    p.m_fFlowRate[0] = 60.0f; // gal/min
    p.m_fViscosity[0] = 10.0f;
    // Stores the points for profile 1, direction 1, converting flow from the display unit to
    // bbl/hr: 60 gal/min × 60 / 42 ≈ 85.714 bbl/hr. The K-factor is stored unchanged.
    StoreCurveFitPoints(config, 1, 1, p);
    EXPECT_NEAR(config.m_Profile[1].m_fFitFlowRate[1][0], 60.0 * 60.0 / 42.0, 1e-4);
    // Only the given direction is written; direction 0 of the same profile keeps its zero.
    EXPECT_EQ(config.m_Profile[1].m_fFitFlowRate[0][0], 0.0f) << "the other direction";
    EXPECT_EQ(config.m_Profile[1].m_fFitKFactor[1][0], 1000.0f);

    // The Reynolds number uses the flow in bbl/hr: 85.714... x 2213.78 / 4 / 10.
    const OCurveFitResult r = CalculateCurveFit(p, OCurveFitSetup::FromConfig(config));
    // FromConfig takes the diameter and units from the configuration, so the Reynolds number is
    // computed from the converted 85.714 bbl/hr, not from the 60 typed.
    EXPECT_NEAR(r.m_dReynolds[0], 60.0 * 60.0 / 42.0 * 2213.78 / 4.0 / 10.0, 1e-6);

    // Loading converts back to the display units, returning 60 gal/min within float rounding.
    const OCurveFitPoints back = LoadCurveFitPoints(config, 1, 1);
    EXPECT_NEAR(back.m_fFlowRate[0], 60.0f, 1e-4);

    const double coef[kMeterCoefficients] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Coefficients for direction 1 land in m_dReverse, m_dForward of the profile stays 0, and
    // MeterCoefficients reads the same array back.
    StoreMeterCoefficients(config, 2, 1, coef);
    EXPECT_EQ(config.m_Profile[2].m_dReverse[7], 8.0);
    EXPECT_EQ(config.m_Profile[2].m_dForward[7], 0.0);
    EXPECT_EQ(MeterCoefficients(config, 2, 1)[0], 1.0);
}

TEST(OCurveFit, CompensationFactorOfTheModel)
{
    // (K - Knom)/Knom = A + B L: 1 / (1 + A + B L) at L = log10(1e4) = 4.
    const double coef[kMeterCoefficients] = {0.001, -0.0002, 0, 0, 0, 0, 0, 0};
    // Only A and B are nonzero, so the sum is 0.001 − 0.0002 × 4 = 0.0002 and the factor is 1 /
    // 1.0002.
    EXPECT_DOUBLE_EQ(CompensationFactor(coef, 1e4), 1.0 / (1.0 + 0.001 - 0.0008));
}
