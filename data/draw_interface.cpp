// Interface images of the viewer, drawn from simple shapes.
//
// Shapes are described in pixel units with y growing downwards from the top edge (how icons are
// sketched) and are covered by 4 x 4 samples per pixel, so edges come out smooth. The images
// are white where the viewer tints them (cursor, check mark, layer boxes, flight icon) and
// carry a dark outline where they lie over pictures (gallery item icons).
#include <cmath>
#include <cstring>
#include <functional>

#include "data/data_build.h"
#include "core/log.h"
#include "resources/image.h"

namespace {

struct Point {
    double x, y;
};

typedef std::function<bool(double, double)> Shape;

struct Colour {
    unsigned char r, g, b, a;
};

const Colour kWhite = {255, 255, 255, 255};
const Colour kBlack = {0, 0, 0, 255};

// Composites colour c with coverage of the shape over the image ("over" operator on straight
// alpha).
void Fill(tqDataImage* img, const Shape& shape, Colour c) {
    const int kSub = 4;
    for (int y = 0; y < img->iHeight; y++) {
        for (int x = 0; x < img->iWidth; x++) {
            int nIn = 0;
            for (int sy = 0; sy < kSub; sy++) {
                for (int sx = 0; sx < kSub; sx++) {
                    if (shape(x + (sx + 0.5) / kSub, y + (sy + 0.5) / kSub)) nIn++;
                }
            }
            if (!nIn) continue;
            double a = (double)nIn / (kSub * kSub) * (c.a / 255.0);
            int iRow = img->iHeight - 1 - y;
            unsigned char* p = &img->pixels[((size_t)iRow * img->iWidth + x) * img->iChannels];
            double da = img->iChannels == 4 ? p[3] / 255.0 : 1.0;
            double oa = a + da * (1.0 - a);
            const unsigned char src[3] = {c.r, c.g, c.b};
            for (int k = 0; k < 3; k++) {
                double v = oa > 0 ? (src[k] * a + p[k] * da * (1.0 - a)) / oa : 0;
                p[k] = (unsigned char)lround(v);
            }
            if (img->iChannels == 4) p[3] = (unsigned char)lround(oa * 255.0);
        }
    }
}

double SegmentDistance(double x, double y, Point a, Point b) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((x - a.x) * dx + (y - a.y) * dy) / l2 : 0;
    if (t < 0) t = 0;
    if (t > 1) t = 1;
    double ex = a.x + t * dx - x, ey = a.y + t * dy - y;
    return sqrt(ex * ex + ey * ey);
}

bool InsidePolygon(double x, double y, const std::vector<Point>& pts) {
    bool bIn = false;
    for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
        if ((pts[i].y > y) != (pts[j].y > y) &&
            x < (pts[j].x - pts[i].x) * (y - pts[i].y) / (pts[j].y - pts[i].y) + pts[i].x) {
            bIn = !bIn;
        }
    }
    return bIn;
}

double EdgeDistance(double x, double y, const std::vector<Point>& pts) {
    double d = 1e30;
    for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
        d = std::min(d, SegmentDistance(x, y, pts[j], pts[i]));
    }
    return d;
}

// The polygon grown (d > 0) or shrunk (d < 0) by |d| pixels.
Shape Polygon(std::vector<Point> pts, double d = 0) {
    return [pts, d](double x, double y) {
        bool bIn = InsidePolygon(x, y, pts);
        if (d == 0) return bIn;
        double e = EdgeDistance(x, y, pts);
        return d > 0 ? (bIn || e <= d) : (bIn && e >= -d);
    };
}

Shape Capsule(Point a, Point b, double dHalfWidth) {
    return [a, b, dHalfWidth](double x, double y) { return SegmentDistance(x, y, a, b) <= dHalfWidth; };
}

Shape Polyline(std::vector<Point> pts, double dHalfWidth) {
    return [pts, dHalfWidth](double x, double y) {
        for (size_t i = 1; i < pts.size(); i++) {
            if (SegmentDistance(x, y, pts[i - 1], pts[i]) <= dHalfWidth) return true;
        }
        return false;
    };
}

Shape Disc(Point c, double r) {
    return [c, r](double x, double y) { return (x - c.x) * (x - c.x) + (y - c.y) * (y - c.y) <= r * r; };
}

Shape Ring(Point c, double r0, double r1) {
    return [c, r0, r1](double x, double y) {
        double d2 = (x - c.x) * (x - c.x) + (y - c.y) * (y - c.y);
        return d2 >= r0 * r0 && d2 <= r1 * r1;
    };
}

Shape Rect(double x0, double y0, double x1, double y1) {
    return [x0, y0, x1, y1](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
}

// A rectangle with corners rounded by r, grown by d.
Shape RoundRect(double x0, double y0, double x1, double y1, double r, double d = 0) {
    return [=](double x, double y) {
        double cx = std::min(std::max(x, x0 + r), x1 - r);
        double cy = std::min(std::max(y, y0 + r), y1 - r);
        double dx = x - cx, dy = y - cy;
        return dx * dx + dy * dy <= (r + d) * (r + d);
    };
}

Shape Union(Shape a, Shape b) {
    return [a, b](double x, double y) { return a(x, y) || b(x, y); };
}

Shape Minus(Shape a, Shape b) {
    return [a, b](double x, double y) { return a(x, y) && !b(x, y); };
}

// Shape in white over a dark rim: its grown copy, drawn first in black.
void Outlined(tqDataImage* img, const Shape& grown, const Shape& shape) {
    Fill(img, grown, kBlack);
    Fill(img, shape, kWhite);
}

void DrawCursor(tqDataImage* img) {
    // The tip is the hot spot: the viewer draws the image with its top-left corner at the cursor.
    std::vector<Point> arrow = {{0.6, 0.6}, {0.6, 22.5}, {6.0, 17.5}, {9.6, 25.8},
                                {12.9, 24.4}, {9.4, 16.4}, {16.4, 16.4}};
    Fill(img, Polygon(arrow, 1.2), kBlack);
    Fill(img, Polygon(arrow, -0.5), kWhite);
}

void DrawCheck(tqDataImage* img) {
    Fill(img, Polyline({{3.2, 8.4}, {6.5, 11.8}, {12.9, 4.2}}, 1.35), kWhite);
}

// The layer list's box: a one-pixel square frame, crisp on the pixel grid.
Shape Box() { return Minus(Rect(2, 2, 14, 14), Rect(3, 3, 13, 13)); }

void DrawBox(tqDataImage* img) { Fill(img, Box(), kWhite); }

void DrawBoxCross(tqDataImage* img) {
    Fill(img, Box(), kWhite);
    Fill(img, Capsule({5.2, 5.2}, {10.8, 10.8}, 0.85), kWhite);
    Fill(img, Capsule({10.8, 5.2}, {5.2, 10.8}, 0.85), kWhite);
}

void DrawRec(tqDataImage* img) {
    Fill(img, Disc({16, 16}, 12.5), kBlack);
    Fill(img, Disc({16, 16}, 11.2), kWhite);
    Fill(img, Disc({16, 16}, 9.2), Colour{224, 28, 28, 255});
}

void DrawPause(tqDataImage* img) {
    Shape bars = Union(Rect(9, 7, 14, 25), Rect(18, 7, 23, 25));
    Shape rim = Union(RoundRect(9, 7, 14, 25, 0.01, 1.4), RoundRect(18, 7, 23, 25, 0.01, 1.4));
    Outlined(img, rim, bars);
}

void DrawPlane(tqDataImage* img) {
    // Seen from above, nose up.
    Shape body = Capsule({16, 3.5}, {16, 27.5}, 2.2);
    Shape wings = Polygon({{16, 10.5}, {30, 18}, {30, 20.6}, {16, 16.8}, {2, 20.6}, {2, 18}});
    Shape tail = Polygon({{16, 23.5}, {22.5, 28.3}, {22.5, 30}, {16, 28}, {9.5, 30}, {9.5, 28.3}});
    Fill(img, Union(body, Union(wings, tail)), kWhite);
}

void DrawCamera(tqDataImage* img) {
    Shape body = Union(RoundRect(4, 10, 28, 26, 2.5), RoundRect(11, 6.5, 20, 11, 1.0));
    Shape rim = Union(RoundRect(4, 10, 28, 26, 2.5, 1.3), RoundRect(11, 6.5, 20, 11, 1.0, 1.3));
    Outlined(img, rim, body);
    Fill(img, Ring({16, 18}, 3.2, 5.6), kBlack);
    Fill(img, Disc({23.8, 13.4}, 1.1), kBlack);
}

void DrawClip(tqDataImage* img) {
    Shape frame = RoundRect(3.5, 7, 28.5, 25, 2.0);
    Outlined(img, RoundRect(3.5, 7, 28.5, 25, 2.0, 1.3), frame);
    // Sprocket holes along both edges, and a play mark.
    for (int i = 0; i < 5; i++) {
        double x = 6.0 + i * 5.0;
        Fill(img, Rect(x, 8.5, x + 2.5, 10.5), kBlack);
        Fill(img, Rect(x, 21.5, x + 2.5, 23.5), kBlack);
    }
    Fill(img, Polygon({{13, 12.2}, {13, 19.8}, {19.8, 16}}), kBlack);
}

void DrawNull(tqDataImage* img) {
    Shape sign = Union(Ring({16, 16}, 8.2, 11.2), Capsule({9.3, 22.7}, {22.7, 9.3}, 1.5));
    Shape rim = Union(Ring({16, 16}, 6.9, 12.5), Capsule({9.3, 22.7}, {22.7, 9.3}, 2.8));
    Outlined(img, rim, sign);
}

// The gallery's picture before an item is chosen: a dim backdrop with the outline of a house,
// kept clear of the bottom middle, where the item icon goes.
void DrawGalleryBlank(tqDataImage* img) {
    for (int y = 0; y < img->iHeight; y++) {
        double t = (double)y / (img->iHeight - 1);  // 0 at the bottom row
        unsigned char r = (unsigned char)lround(34 + 40 * t);
        unsigned char g = (unsigned char)lround(38 + 44 * t);
        unsigned char b = (unsigned char)lround(46 + 52 * t);
        for (int x = 0; x < img->iWidth; x++) {
            unsigned char* p = &img->pixels[((size_t)y * img->iWidth + x) * 4];
            p[0] = r;
            p[1] = g;
            p[2] = b;
            p[3] = 255;
        }
    }
    const Colour kLine = {150, 158, 170, 255};
    Fill(img, Minus(Rect(0, 0, 256, 128), Rect(1, 1, 255, 127)), Colour{96, 102, 112, 255});
    Fill(img, Polyline({{98, 44}, {128, 20}, {158, 44}}, 1.1), kLine);
    Fill(img, Polyline({{104, 40}, {104, 80}, {152, 80}, {152, 40}}, 1.1), kLine);
    Fill(img, Polyline({{121, 80}, {121, 62}, {135, 62}, {135, 80}}, 1.0), kLine);
    Fill(img, Minus(Rect(110, 48, 120, 57), Rect(111.5, 49.5, 118.5, 55.5)), kLine);
    Fill(img, Minus(Rect(136, 48, 146, 57), Rect(137.5, 49.5, 144.5, 55.5)), kLine);
    Fill(img, Capsule({60, 80}, {196, 80}, 0.7), Colour{110, 118, 128, 255});
}

struct InterfaceImage {
    const char* pstrName;
    int iWidth, iHeight;
    void (*pfnDraw)(tqDataImage*);
};

const InterfaceImage kImages[] = {
    {"Cursor.tga", 32, 32, DrawCursor},
    {"Check.tga", 16, 16, DrawCheck},
    {"Cross.tga", 16, 16, DrawBox},
    {"Cross2.tga", 16, 16, DrawBoxCross},
    {"Rec.tga", 32, 32, DrawRec},
    {"Pause.tga", 32, 32, DrawPause},
    {"Plane.tga", 32, 32, DrawPlane},
    {"Gallery.tga", 256, 128, DrawGalleryBlank},
    {"Camera.tga", 32, 32, DrawCamera},
    {"Clip.tga", 32, 32, DrawClip},
    {"Null.tga", 32, 32, DrawNull},
};

}  // namespace

const char* const g_apstrInterfaceImages[] = {
    "Cursor.tga", "Check.tga",   "Cross.tga",  "Cross2.tga", "Rec.tga",  "Pause.tga",
    "Plane.tga",  "Gallery.tga", "Camera.tga", "Clip.tga",   "Null.tga", nullptr};

tqDataImage tqData_NewImage(int iWidth, int iHeight, int iChannels) {
    tqDataImage img;
    img.iWidth = iWidth;
    img.iHeight = iHeight;
    img.iChannels = iChannels;
    img.pixels.assign((size_t)iWidth * iHeight * iChannels, 0);
    return img;
}

int tqData_WriteTga(const std::string& strPath, const tqDataImage& image) {
    if (!tqTga_Write(strPath.c_str(), image.iWidth, image.iHeight, image.iChannels, image.pixels.data())) {
        tqCore_LogError("tqData_WriteTga", "!tqTga_Write : '%s'\n", strPath.c_str());
        return 0;
    }
    return 1;
}

int tqData_DrawInterfaceImage(const char* pstrName, tqDataImage* pOut) {
    for (const InterfaceImage& e : kImages) {
        if (pstrName && strcmp(pstrName, e.pstrName) == 0) {
            *pOut = tqData_NewImage(e.iWidth, e.iHeight, 4);
            e.pfnDraw(pOut);
            return 1;
        }
    }
    tqCore_LogError("tqData_DrawInterfaceImage", "!unknown image '%s'\n", pstrName ? pstrName : "(null)");
    return 0;
}
