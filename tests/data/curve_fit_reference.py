#!/usr/bin/env python3
"""Reference values of the meter coefficient curve fit, computed exactly.

The points below are the ones of tests/unit/OCurveFitTest.cpp (K-factor, flow rate in
bbl/hr, viscosity in cSt; nominal K-factor 850.25, meter diameter 6 in). The
program's inputs are formed as the program forms them (floats widened to
double, the Reynolds number and log10 in double precision, the relative
deviation in double precision); from there the least-squares problem (degree
7 in log10(Re), centred powers, intercept) is solved in exact rational
arithmetic. Run once; the printed digits go into the test.
"""
import math
import struct
from decimal import Decimal, getcontext
from fractions import Fraction

getcontext().prec = 50

POINTS = """
851.989,216.82,40.000
851.520,332.64,40.000
851.110,318.94,25.000
850.724,489.30,25.000
850.227,360.31,12.000
849.837,552.76,12.000
849.845,459.33,6.500
850.088,704.68,6.500
850.328,532.22,3.200
850.375,816.49,3.200
850.393,704.59,1.800
850.392,1080.92,1.800
850.341,1013.39,1.100
850.444,1554.67,1.100
850.452,2385.06,1.100
"""
K_NOMINAL = "850.25"
DIAMETER = "6"
DEGREE = 7


def f32(text):
    return struct.unpack("f", struct.pack("f", float(text)))[0]


def solve(a, b):
    """Gauss-Jordan elimination in exact arithmetic."""
    n = len(a)
    m = [row[:] + [b[i]] for i, row in enumerate(a)]
    for c in range(n):
        p = next(r for r in range(c, n) if m[r][c] != 0)
        m[c], m[p] = m[p], m[c]
        for r in range(n):
            if r != c and m[r][c] != 0:
                f = m[r][c] / m[c][c]
                m[r] = [x - f * y for x, y in zip(m[r], m[c])]
    return [m[i][n] / m[i][i] for i in range(n)]


def dec(q):
    return Decimal(q.numerator) / Decimal(q.denominator)


def main():
    k_nom = f32(K_NOMINAL)
    d = f32(DIAMETER)
    xs, ys = [], []
    for line in POINTS.split():
        k, q, v = (f32(t) for t in line.split(","))
        re = q * 2213.78 / d / v
        xs.append(Fraction(math.log10(re)))
        ys.append(Fraction((k - k_nom) / k_nom))
    n = len(xs)
    g = [[x**p for p in range(1, DEGREE + 1)] for x in xs]
    mean = [sum(row[c] for row in g) / n for c in range(DEGREE)]
    gc = [[row[c] - mean[c] for c in range(DEGREE)] for row in g]
    ybar = sum(ys) / n
    yc = [y - ybar for y in ys]
    s = [[sum(gc[r][i] * gc[r][j] for r in range(n)) for j in range(DEGREE)] for i in range(DEGREE)]
    t = [sum(gc[r][i] * yc[r] for r in range(n)) for i in range(DEGREE)]
    b = solve(s, t)
    a = ybar - sum(m * c for m, c in zip(mean, b))
    coef = [a] + b
    res = [y - (a + sum(c * gv for c, gv in zip(b, row))) for y, row in zip(ys, g)]
    std = (dec(sum(r * r for r in res)) / (n - 2)).sqrt()
    print("coefficients A..H:")
    for c in coef:
        print(f'    "{dec(c):.30e}",')
    print(f'standard error: "{std:.30e}"')
    print("compensation factors:")
    for x in xs:
        poly = sum(c * x**p for p, c in enumerate(coef))
        print(f'    "{dec(1 / (1 + poly)):.30e}",')


if __name__ == "__main__":
    main()
