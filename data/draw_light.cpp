// Light-related images of the viewer: the sun marker and glow, the exposure table and the six
// faces of the sky box.
//
// The sky is a function of the view direction only, so faces that share an edge agree there:
// each face samples its outermost texels exactly on the cube's edges (texel i of n at
// (2i - (n - 1)) / (n - 1)), which gives both faces bit-identical directions and colours.
// The face orientation follows the viewer's sky box drawing: a quad at z = -1 with texture s
// along +x and t along +y, turned for each face by the rotations the drawing accumulates.
#include <cmath>
#include <cstdint>

#include "data/data_build.h"

namespace {

double Clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

double Smooth(double e0, double e1, double v) {
    double t = Clamp01((v - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

double Mix(double a, double b, double t) { return a + (b - a) * t; }

unsigned char ToByte(double v) { return (unsigned char)lround(Clamp01(v) * 255.0); }

// Lattice value noise in [0, 1].
double Hash(int x, int y, int z) {
    uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u + (uint32_t)z * 2147483647u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 0xffffff) / (double)0xffffff;
}

double ValueNoise(double x, double y, double z) {
    double fx = floor(x), fy = floor(y), fz = floor(z);
    int ix = (int)fx, iy = (int)fy, iz = (int)fz;
    double tx = Smooth(0, 1, x - fx), ty = Smooth(0, 1, y - fy), tz = Smooth(0, 1, z - fz);
    double v[2][2][2];
    for (int a = 0; a < 2; a++)
        for (int b = 0; b < 2; b++)
            for (int c = 0; c < 2; c++) v[a][b][c] = Hash(ix + a, iy + b, iz + c);
    double x00 = Mix(v[0][0][0], v[1][0][0], tx), x10 = Mix(v[0][1][0], v[1][1][0], tx);
    double x01 = Mix(v[0][0][1], v[1][0][1], tx), x11 = Mix(v[0][1][1], v[1][1][1], tx);
    return Mix(Mix(x00, x10, ty), Mix(x01, x11, ty), tz);
}

double Clouds(double x, double y, double z) {
    double dSum = 0, dAmp = 0.5, dNorm = 0, f = 2.6;
    for (int i = 0; i < 5; i++) {
        dSum += dAmp * ValueNoise(x * f + 11.3, y * f * 1.8 + 3.7, z * f - 5.1);
        dNorm += dAmp;
        dAmp *= 0.5;
        f *= 2.03;
    }
    return dSum / dNorm;
}

// Colour of the sky (or the ground) seen along the direction (x, y, z), y up.
void SkyColour(double x, double y, double z, double rgb[3]) {
    double l = sqrt(x * x + y * y + z * z);
    x /= l;
    y /= l;
    z /= l;
    double e = y;  // sine of the elevation
    double es = e > 0 ? e : 0;
    double t = pow(es, 0.45);
    const double horizon[3] = {0.80, 0.86, 0.93}, zenith[3] = {0.20, 0.41, 0.77};
    double sky[3];
    for (int k = 0; k < 3; k++) sky[k] = Mix(horizon[k], zenith[k], t);
    // Clouds thin out towards the horizon, where they would crowd into a band.
    double n = Clouds(x, y, z);
    double c = Smooth(0.50, 0.72, n) * Smooth(0.03, 0.25, es) * 0.85;
    double dShade = Smooth(0.68, 0.92, n);
    const double cloud[3] = {0.97, 0.97, 0.98}, cloudDark[3] = {0.78, 0.80, 0.85};
    for (int k = 0; k < 3; k++) sky[k] = Mix(sky[k], Mix(cloud[k], cloudDark[k], dShade), c);
    double g = Smooth(0, 1, pow(e < 0 ? -e : 0, 0.6));
    const double haze[3] = {0.64, 0.66, 0.64}, ground[3] = {0.29, 0.31, 0.26};
    // A narrow blend keeps the horizon sharp without stair steps.
    double w = Smooth(-0.012, 0.012, e);
    for (int k = 0; k < 3; k++) rgb[k] = Mix(Mix(haze[k], ground[k], g), sky[k], w);
}

// 3 x 3 integer matrices: the sky box's rotations are multiples of 90 degrees.
struct Mat3 {
    int m[3][3];
};

Mat3 Multiply(const Mat3& a, const Mat3& b) {
    Mat3 r = {};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            for (int k = 0; k < 3; k++) r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

void CosSin(int iDegrees, int* pc, int* ps) {
    int q = ((iDegrees / 90) % 4 + 4) % 4;
    const int c[4] = {1, 0, -1, 0}, s[4] = {0, 1, 0, -1};
    *pc = c[q];
    *ps = s[q];
}

Mat3 RotY(int iDegrees) {
    int c, s;
    CosSin(iDegrees, &c, &s);
    return Mat3{{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
}

Mat3 RotX(int iDegrees) {
    int c, s;
    CosSin(iDegrees, &c, &s);
    return Mat3{{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
}

// The model-view turn in force while face iFace is drawn.
Mat3 FaceTurn(int iFace) {
    Mat3 m = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    for (int i = 0; i < iFace; i++) {
        if (i <= 2) {
            m = Multiply(m, RotY(90));
        } else if (i == 3) {
            m = Multiply(Multiply(m, RotY(-90)), RotX(90));
        } else {
            m = Multiply(m, RotX(180));
        }
    }
    return m;
}

}  // namespace

const char* const g_apstrSkyFaces[6] = {"ZN", "XP", "ZP", "XN", "YP", "YN"};

void tqData_DrawSkyFace(int iFace, int iSize, tqDataImage* pOut) {
    *pOut = tqData_NewImage(iSize, iSize, 3);
    Mat3 m = FaceTurn(iFace);
    for (int j = 0; j < iSize; j++) {
        double v = (double)(2 * j - (iSize - 1)) / (iSize - 1);
        for (int i = 0; i < iSize; i++) {
            double u = (double)(2 * i - (iSize - 1)) / (iSize - 1);
            const double local[3] = {u, v, -1.0};
            double d[3];
            for (int r = 0; r < 3; r++) d[r] = m.m[r][0] * local[0] + m.m[r][1] * local[1] + m.m[r][2] * local[2];
            double rgb[3];
            SkyColour(d[0], d[1], d[2], rgb);
            unsigned char* p = &pOut->pixels[((size_t)j * iSize + i) * 3];
            for (int k = 0; k < 3; k++) p[k] = ToByte(rgb[k]);
        }
    }
}

void tqData_DrawFlareMarker(tqDataImage* pOut) {
    *pOut = tqData_NewImage(64, 64, 4);
    // Rows 45 to 52 from the bottom; the texels are white with alpha 0, because the identifier
    // draw only multiplies the colour and the image must not blend.
    const int aiWidths[8] = {4, 6, 8, 8, 8, 8, 6, 4};
    for (int r = 0; r < 8; r++) {
        int iRow = 45 + r;
        for (int x = 32 - aiWidths[r] / 2; x < 32 + aiWidths[r] / 2; x++) {
            unsigned char* p = &pOut->pixels[((size_t)iRow * 64 + x) * 4];
            p[0] = p[1] = p[2] = 255;
            p[3] = 0;
        }
    }
}

void tqData_DrawFlareGlow(tqDataImage* pOut) {
    const int n = 1024;
    *pOut = tqData_NewImage(n, n, 3);
    const double c = (n - 1) / 2.0;
    for (int y = 0; y < n; y++) {
        for (int x = 0; x < n; x++) {
            double dx = (x - c) / (n / 2.0), dy = (y - c) / (n / 2.0);
            double r = sqrt(dx * dx + dy * dy);
            // Added to the frame: it must fade to black well inside the square.
            double w = Smooth(0.98, 0.55, r);
            double a = atan2(dy, dx);
            double dCore = exp(-(r / 0.05) * (r / 0.05));
            double dGlow = 0.55 * exp(-r / 0.10) + 0.18 * exp(-r / 0.28);
            double dRays = 0.10 * pow(fabs(cos(3.0 * a)), 60.0) * exp(-r / 0.22) +
                           0.06 * pow(fabs(cos(3.0 * a + 0.52)), 90.0) * exp(-r / 0.16);
            double dRing = 0.05 * exp(-((r - 0.42) / 0.025) * ((r - 0.42) / 0.025));
            double i = dCore + dGlow + dRays;
            unsigned char* p = &pOut->pixels[((size_t)y * n + x) * 3];
            p[0] = ToByte((i * 1.00 + dRing * 0.75) * w);
            p[1] = ToByte((i * 0.93 + dRing * 0.85) * w);
            p[2] = ToByte((i * 0.80 + dRing * 1.00) * w);
        }
    }
}

void tqData_MakeExposure(std::vector<unsigned char>* pOut) {
    // Each row maps an input level to an output level: 1 - e^(-a x), scaled so 1 stays 1.
    // The viewer uses row 0; the rows after it expose ever brighter.
    pOut->assign(16384, 0);
    for (int iRow = 0; iRow < 64; iRow++) {
        double a = 1.5 + 0.1 * iRow;
        for (int i = 0; i < 256; i++) {
            double x = i / 255.0;
            (*pOut)[(size_t)iRow * 256 + i] = ToByte((1.0 - exp(-a * x)) / (1.0 - exp(-a)));
        }
    }
}
