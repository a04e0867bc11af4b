// IFC import through IFC++: entities from the file held in memory (its file loader reads
// nothing on this platform), geometry from its carve meshes, the spatial structure for storeys
// and for joining parts to their whole.
//
// IFC++ reports problems with exceptions and message callbacks; both stop here. Its geometry is
// in metres (it applies the file's length unit) with z up, and is turned to y up on the way in.
#include <carve/triangulator.hpp>
#include <ifcpp/IFC4/include/IfcBuildingStorey.h>
#include <ifcpp/IFC4/include/IfcLabel.h>
#include <ifcpp/IFC4/include/IfcLengthMeasure.h>
#include <ifcpp/IFC4/include/IfcPresentationLayerAssignment.h>
#include <ifcpp/IFC4/include/IfcProduct.h>
#include <ifcpp/IFC4/include/IfcProductRepresentation.h>
#include <ifcpp/IFC4/include/IfcProject.h>
#include <ifcpp/IFC4/include/IfcRepresentation.h>
#include <ifcpp/IFC4/include/IfcRepresentationItem.h>
#include <ifcpp/IFC4/include/IfcSlab.h>
#include <ifcpp/IFC4/include/IfcSlabTypeEnum.h>
#include <ifcpp/geometry/Carve/GeometryConverter.h>
#include <ifcpp/model/BuildingModel.h>
#include <ifcpp/reader/ReaderSTEP.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "authoring/import.h"
#include "core/log.h"
#include "core/core.h"

namespace {

const char* const kName = "tqImport_Ifc";

struct tqIfcWork {
    tqAuthScene* pScene;
    const tqImportOptions* pOptions;
    std::map<int, int> elementOfOwner;          // owner entity -> scene element
    std::map<std::string, int> materialOfKey;   // colour key -> material
    std::map<int, int> floorOfStorey;           // storey entity -> floor number
    std::map<int, std::string> nameOfStorey;
    bool bHasPresentationLayers;
    int nMessages;
    int nTrianglesDropped;
    int nTrianglesUnplaced;  // a corner not a finite number
};

// The reader, the model and the converter all report here, with the tqIfcWork as pObject. Progress
// values go to the caller's callback, progress text and clear requests are dropped, and everything
// else is counted but logged only when bVerbose is set.
void OnMessage(void* pObject, shared_ptr<StatusCallback::Message> message) {
    tqIfcWork* pWork = static_cast<tqIfcWork*>(pObject);
    if (message && message->m_message_type == StatusCallback::MESSAGE_TYPE_PROGRESS_VALUE) {
        if (pWork->pOptions->pfnProgress && message->m_progress_value >= 0.0) {
            const char* pstrStep = message->m_progress_type == "geometry" ? "making IFC geometry" : "reading IFC entities";
            pWork->pOptions->pfnProgress(pstrStep, (float)message->m_progress_value, pWork->pOptions->pProgressUser);
        }
        return;
    }
    if (!message || message->m_message_type == StatusCallback::MESSAGE_TYPE_PROGRESS_TEXT ||
        message->m_message_type == StatusCallback::MESSAGE_TYPE_CLEAR_MESSAGES) {
        return;
    }
    pWork->nMessages++;
    if (pWork->pOptions->bVerbose) {
        std::string strText;
        for (wchar_t c : message->m_message_text) strText += (char)tqImport_CodePage1252((unsigned int)c);
        tqCore_Log(kName, "IFC++: %s\n", strText.c_str());
    }
}

// Gives one byte for each wchar_t, with '?' for what the code page lacks. Where wchar_t has 16
// bits, a character stored as a surrogate pair becomes two '?'.
std::string CodePage(const std::wstring& strIn) {
    std::string strOut;
    for (wchar_t c : strIn) strOut += (char)tqImport_CodePage1252((unsigned int)c);
    return strOut;
}

// A null entity, a missing name and an empty name all give "", so callers can pass the result of a
// failed cast and need only test for empty.
std::string NameOf(const shared_ptr<IfcRoot>& pRoot) {
    if (pRoot && pRoot->m_Name && !pRoot->m_Name->m_value.empty()) return CodePage(pRoot->m_Name->m_value);
    return "";
}

// Testing the start of a class name lets one entry cover its variants: "IfcWall" also takes
// IfcWallStandardCase.
bool StartsWith(const char* pstrText, const char* pstrStart) { return strncmp(pstrText, pstrStart, strlen(pstrStart)) == 0; }

shared_ptr<IfcObjectDefinition> DefinitionOf(const shared_ptr<ProductShapeData>& pShape) {
    // The link is a weak pointer, and making a shared_ptr from an expired one throws, so this is
    // tested first.
    if (!pShape || pShape->m_ifc_object_definition.expired()) return nullptr;
    return shared_ptr<IfcObjectDefinition>(pShape->m_ifc_object_definition);
}

// The shape one step up in the spatial structure, or null at the top; loops that climb the tree
// end on that null.
shared_ptr<ProductShapeData> ParentOf(const shared_ptr<ProductShapeData>& pShape) {
    if (!pShape || pShape->m_parent.expired()) return nullptr;
    return shared_ptr<ProductShapeData>(pShape->m_parent);
}

// Gives "" rather than null when there is no definition, so the result can go straight into strcmp
// and StartsWith.
const char* ClassOf(const shared_ptr<ProductShapeData>& pShape) {
    shared_ptr<IfcObjectDefinition> pDefinition = DefinitionOf(pShape);
    return pDefinition ? pDefinition->className() : "";
}

// Wholes whose parts are joined into one element.
bool IsWhole(const char* pstrClass) {
    // Whole names are compared here, not their starts: IfcStair is a whole but IfcStairFlight is a
    // part. IfcCurtainWall is not among them, so its plates and members stay elements of their
    // own, with the types TypeOf gives them.
    return strcmp(pstrClass, "IfcWindow") == 0 || strcmp(pstrClass, "IfcWindowStandardCase") == 0 ||
           strcmp(pstrClass, "IfcDoor") == 0 || strcmp(pstrClass, "IfcDoorStandardCase") == 0 ||
           strcmp(pstrClass, "IfcRoof") == 0 || strcmp(pstrClass, "IfcStair") == 0 || strcmp(pstrClass, "IfcRamp") == 0;
}

// The element type of an IFC class; -1 for what is left out (spaces, openings, containers,
// annotations). The parent's class decides for curtain-wall parts.
int TypeOf(const shared_ptr<ProductShapeData>& pShape) {
    const char* c = ClassOf(pShape);
    const char* pstrParent = ClassOf(ParentOf(pShape));
    // Only the direct parent is looked at; a plate deeper inside a curtain wall is typed as an
    // ordinary plate.
    bool bInCurtainWall = strcmp(pstrParent, "IfcCurtainWall") == 0;
    static const char* const kLeftOut[] = {"IfcSpace", "IfcOpening", "IfcVirtualElement", "IfcAnnotation", "IfcGrid",
                                           "IfcBuilding", "IfcProject", "IfcSpatialZone", "IfcExternalSpatial"};
    for (const char* p : kLeftOut) {
        if (StartsWith(c, p)) return -1;
    }
    if (StartsWith(c, "IfcWall") || StartsWith(c, "IfcChimney")) return TQ_ELEMENT_WALL;
    if (StartsWith(c, "IfcColumn")) return TQ_ELEMENT_COLUMN;
    if (StartsWith(c, "IfcBeam")) return TQ_ELEMENT_BEAM;
    if (StartsWith(c, "IfcWindow")) return TQ_ELEMENT_WINDOW;
    if (StartsWith(c, "IfcDoor")) return TQ_ELEMENT_DOOR;
    if (StartsWith(c, "IfcFurnishingElement") || StartsWith(c, "IfcFurniture") ||
        StartsWith(c, "IfcSystemFurnitureElement") || StartsWith(c, "IfcRailing") || StartsWith(c, "IfcShadingDevice") ||
        StartsWith(c, "IfcFlow") || StartsWith(c, "IfcDistribution") || StartsWith(c, "IfcEnergyConversion")) {
        return TQ_ELEMENT_OBJECT;
    }
    if (StartsWith(c, "IfcSlab")) {
        // Roof surfaces are often stored as slabs, and only the predefined type tells them apart.
        // A slab without one stays a slab.
        shared_ptr<IfcSlab> pSlab = dynamic_pointer_cast<IfcSlab>(DefinitionOf(pShape));
        if (pSlab && pSlab->m_PredefinedType && pSlab->m_PredefinedType->m_enum == IfcSlabTypeEnum::ENUM_ROOF) {
            return TQ_ELEMENT_ROOF;
        }
        return TQ_ELEMENT_SLAB;
    }
    if (StartsWith(c, "IfcRoof")) return TQ_ELEMENT_ROOF;
    // Stairs and ramps are walked on like slabs; the model format has no type of their own.
    if (StartsWith(c, "IfcStair") || StartsWith(c, "IfcRamp") || StartsWith(c, "IfcCovering") ||
        StartsWith(c, "IfcFooting") || StartsWith(c, "IfcPile")) {
        return TQ_ELEMENT_SLAB;
    }
    if (StartsWith(c, "IfcCurtainWall")) return TQ_ELEMENT_CURTAIN_WALL;
    // The same class means different things by place: a plate is a panel inside a curtain wall and
    // a slab elsewhere, and a member is a frame or else a beam.
    if (StartsWith(c, "IfcPlate")) return bInCurtainWall ? TQ_ELEMENT_CURTAIN_PANEL : TQ_ELEMENT_SLAB;
    if (StartsWith(c, "IfcMember")) return bInCurtainWall ? TQ_ELEMENT_CURTAIN_FRAME : TQ_ELEMENT_BEAM;
    if (strcmp(c, "IfcBuildingStorey") == 0) return -1;
    return TQ_ELEMENT_FREE_MESH;  // sites, proxies and whatever else has a body
}

// Colour of an untyped surface by element type.
void DefaultColour(int iType, double* pf) {
    // These values serve walls and any type without a case below. The fourth is opacity, and
    // MaterialFor makes glass of whatever is under 1, here windows and curtain panels. pf must
    // have room for four values.
    double r = 0.8, g = 0.8, b = 0.78, a = 1.0;
    switch (iType) {
        case TQ_ELEMENT_WINDOW:
        case TQ_ELEMENT_CURTAIN_PANEL: r = 0.6; g = 0.75; b = 0.8; a = 0.3; break;
        case TQ_ELEMENT_DOOR: r = 0.55; g = 0.38; b = 0.22; break;
        case TQ_ELEMENT_ROOF: r = 0.55; g = 0.25; b = 0.2; break;
        case TQ_ELEMENT_SLAB: r = 0.65; g = 0.65; b = 0.63; break;
        case TQ_ELEMENT_OBJECT: r = 0.75; g = 0.68; b = 0.55; break;
        case TQ_ELEMENT_FREE_MESH: r = 0.45; g = 0.55; b = 0.35; break;
        case TQ_ELEMENT_CURTAIN_FRAME: case TQ_ELEMENT_BEAM: case TQ_ELEMENT_COLUMN: r = 0.6; g = 0.6; b = 0.62; break;
        default: break;
    }
    pf[0] = r;
    pf[1] = g;
    pf[2] = b;
    pf[3] = a;
}

// The first surface appearance of an item, its representation or its product.
shared_ptr<AppearanceData> Appearance(const shared_ptr<ItemShapeData>& pItem, const shared_ptr<RepresentationData>& pRep,
                                      const shared_ptr<ProductShapeData>& pShape) {
    // The lists run from the most specific to the most general, so a style on the item beats one
    // on its representation, and that one beats the product's. The item, representation and shape
    // must not be null; ImportProducts tests them before the call.
    const std::vector<shared_ptr<AppearanceData>>* apLists[3] = {&pItem->m_vec_item_appearances,
                                                                 &pRep->m_vec_representation_appearances,
                                                                 &pShape->getAppearances()};
    for (const auto* pList : apLists) {
        for (const auto& pAppearance : *pList) {
            if (!pAppearance) continue;
            // Styles meant for curves or text say nothing about the faces, so the search goes on
            // past them.
            if (pAppearance->m_apply_to_geometry_type == AppearanceData::GEOM_TYPE_CURVE ||
                pAppearance->m_apply_to_geometry_type == AppearanceData::GEOM_TYPE_TEXT) {
                continue;
            }
            return pAppearance;
        }
    }
    return nullptr;
}

// Finds or makes the material for a colour. The element type matters only when there is no
// appearance, where it picks the default colour. Returns a negative number when the model cannot
// take another material; that result is not remembered under the key.
int MaterialFor(tqIfcWork* pWork, const shared_ptr<AppearanceData>& pAppearance, int iType) {
    double af[4];
    double fShininess = 10.0;
    if (pAppearance) {
        af[0] = pAppearance->m_color_diffuse.r();
        af[1] = pAppearance->m_color_diffuse.g();
        af[2] = pAppearance->m_color_diffuse.b();
        // af[3] is used as opacity from here on, in the key and in the test for glass. It is
        // turned round only when stored: 0.3 ends as an fTransparency of 0.7.
        af[3] = pAppearance->m_set_transparent ? pAppearance->m_transparency : 1.0;
        fShininess = pAppearance->m_shininess;
    } else {
        DefaultColour(iType, af);
    }
    // Glass parts without a style of their own are still glass.
    if (!pAppearance && af[3] < 1.0) fShininess = 80.0;
    char szKey[128];
    // Rounding in the key merges colours that hardly differ: red 0.8001 and 0.8004 both read 0.800
    // and share the material made first. The element type is not part of the key, so a door and a
    // slab of one colour share a material too.
    snprintf(szKey, sizeof(szKey), "%.3f %.3f %.3f %.3f %.0f", af[0], af[1], af[2], af[3], fShininess);
    auto it = pWork->materialOfKey.find(szKey);
    if (it != pWork->materialOfKey.end()) return it->second;
    tqAuthMaterial material;
    char szName[64];
    // Both kinds of name count on together, so the second material is "Glass 2" after "Colour 1".
    snprintf(szName, sizeof(szName), "%s %d", af[3] < 1.0 ? "Glass" : "Colour", (int)pWork->materialOfKey.size() + 1);
    tqAuthModel_MakeMaterial(&material, szName, (float)af[0], (float)af[1], (float)af[2], -1);
    material.fShininess = (float)fShininess;
    if (af[3] < 1.0) {
        material.bIsTransparent = 1;
        material.fTransparency = (float)(1.0 - af[3]);
    }
    int iMaterial = tqAuthModel_AddMaterial(&pWork->pScene->model, &material);
    if (iMaterial >= 0) pWork->materialOfKey[szKey] = iMaterial;
    return iMaterial;
}

// Lists what is not a body instead of what is, so a representation with an unknown or empty
// identifier is still imported. The comparison is exact, including case.
bool IsBodyRepresentation(const std::wstring& strIdentifier) {
    static const wchar_t* const kOther[] = {L"Box", L"Axis", L"FootPrint", L"Annotation", L"Clearance",
                                            L"Reference", L"Profile", L"SurveyPoints", L"Lighting"};
    for (const wchar_t* p : kOther) {
        if (strIdentifier == p) return false;
    }
    return true;
}

// A coordinate on a grid of 2^-30 m (about a nanometre; finer than a float beyond 2 cm). Carve
// computes a point where edges and faces cross from whichever pair its pointer-keyed containers
// hand over first, so the same corner comes out a few ulps apart from run to run (0 one time,
// 7e-15 the next); on the grid they are one value. Negative zero becomes zero, so that equal
// points also have equal bits.
float Snap(double v) {
    const double kGrid = 1073741824.0;
    return (float)(std::nearbyint(v * kGrid) / kGrid + 0.0);
}

// A point of the model (z up) in viewer axes.
void ToViewer(const carve::geom::vector<3>& p, float* pfOut) {
    pfOut[0] = Snap(p.x);
    pfOut[1] = Snap(p.z);
    pfOut[2] = Snap(-p.y);
}

// Orders points by x, then y, then z. Equal points are not before each other, so a search for the
// smallest keeps the first it met.
bool Before(const carve::geom::vector<3>& a, const carve::geom::vector<3>& b) {
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.z < b.z;
}

// Puts an element's triangles in an order of their own: each starts at its smallest corner
// (keeping its winding) and the triangles are sorted by material and corners. Carve hands the
// faces of a mesh over in an order that follows memory addresses, and the welding keeps the
// first position it meets; sorted, the conversion no longer depends on where things were
// allocated. Only positions, materials and flags are kept: IFC soups carry nothing else.
int SortSoup(tqAuthSoup* pSoup) {
    const int n = pSoup->nTriangles;
    for (int t = 0; t < n; t++) {
        float* p = pSoup->pfPositions + 9 * t;
        int iFirst = 0;
        for (int k = 1; k < 3; k++) {
            // Corners are compared as x, y, z in turn. If B is the smallest of A, B, C, the rotate
            // below gives B, C, A; swapping two corners instead would turn the triangle over.
            if (std::lexicographical_compare(p + 3 * k, p + 3 * k + 3, p + 3 * iFirst, p + 3 * iFirst + 3)) iFirst = k;
        }
        std::rotate(p, p + 3 * iFirst, p + 9);
    }
    std::vector<int> order((size_t)n);
    // Indices are sorted instead of the triangles, so that one order can be applied to positions,
    // materials and flags alike.
    for (int t = 0; t < n; t++) order[(size_t)t] = t;
    std::stable_sort(order.begin(), order.end(), [pSoup](int a, int b) {
        if (pSoup->piMaterials[a] != pSoup->piMaterials[b]) return pSoup->piMaterials[a] < pSoup->piMaterials[b];
        const float* pa = pSoup->pfPositions + 9 * a;
        const float* pb = pSoup->pfPositions + 9 * b;
        return std::lexicographical_compare(pa, pa + 9, pb, pb + 9);
    });
    // The loop below reads from copies, since writing in place would overwrite triangles that have
    // not been moved yet.
    std::vector<float> positions(pSoup->pfPositions, pSoup->pfPositions + 9 * (size_t)n);
    std::vector<int> materials(pSoup->piMaterials, pSoup->piMaterials + n);
    std::vector<unsigned char> flags(pSoup->pucFlags, pSoup->pucFlags + n);
    for (int t = 0; t < n; t++) {
        int iFrom = order[(size_t)t];
        memcpy(pSoup->pfPositions + 9 * t, positions.data() + 9 * (size_t)iFrom, 9 * sizeof(float));
        pSoup->piMaterials[t] = materials[(size_t)iFrom];
        pSoup->pucFlags[t] = flags[(size_t)iFrom];
    }
    return 1;
}

int AddFace(tqIfcWork* pWork, tqAuthSoup* pSoup, carve::mesh::Face<3>* pFace, const carve::math::Matrix& transform,
            int iMaterial) {
    std::vector<carve::geom::vector<3>> points;
    std::vector<carve::geom2d::P2> projected;
    carve::mesh::Edge<3>* pEdge = pFace->edge;
    for (size_t i = 0; i < pFace->n_edges && pEdge; i++, pEdge = pEdge->next) {
        points.push_back(transform * pEdge->vert->v);
        projected.push_back(pFace->project(pEdge->vert->v));
    }
    if (points.size() < 3) return 1;
    // Carve's faces start at whichever edge its sets of pointers handed over; started at their
    // smallest corner, the same polygon always splits into the same triangles.
    size_t iFirst = 0;
    for (size_t i = 1; i < points.size(); i++) {
        if (Before(points[i], points[iFirst])) iFirst = i;
    }
    std::rotate(points.begin(), points.begin() + (long)iFirst, points.end());
    std::rotate(projected.begin(), projected.begin() + (long)iFirst, projected.end());
    // The face's own winding, carried through the placement (which may mirror).
    carve::geom::vector<3> origin = transform * carve::geom::VECTOR(0.0, 0.0, 0.0);
    carve::geom::vector<3> facing = transform * pFace->plane.N - origin;
    std::vector<carve::triangulate::tri_idx> triangles;
    if (points.size() == 3) {
        triangles.push_back(carve::triangulate::tri_idx(0, 1, 2));
    } else {
        try {
            carve::triangulate::triangulate(projected, triangles);
        } catch (...) {
            pWork->nTrianglesDropped += (int)points.size() - 2;
            return 1;
        }
    }
    for (const auto& tri : triangles) {
        size_t ai[3] = {tri.a, tri.b, tri.c};
        if (ai[0] >= points.size() || ai[1] >= points.size() || ai[2] >= points.size()) continue;
        carve::geom::vector<3> n = carve::geom::cross(points[ai[1]] - points[ai[0]], points[ai[2]] - points[ai[0]]);
        if (carve::geom::dot(n, facing) < 0) std::swap(ai[1], ai[2]);
        float afP[9];
        for (int k = 0; k < 3; k++) ToViewer(points[ai[k]], afP + 3 * k);
        // A corner carve could not compute has no place in the value-ordered sorting that follows.
        if (!std::all_of(afP, afP + 9, [](float f) { return std::isfinite(f); })) {
            pWork->nTrianglesUnplaced++;
            continue;
        }
        if (!tqAuthSoup_AddTriangle(pSoup, afP, nullptr, nullptr, iMaterial, TQ_SOUP_SHADE_AUTO)) return 0;
    }
    return 1;
}

// Name of the presentation layer of a product's representations or their items, or "".
std::string PresentationLayer(const shared_ptr<IfcProduct>& pProduct) {
    // Layers may be assigned to a representation as a whole or to single items in it. Each
    // representation is asked before its items, and the first layer that carries a name is taken.
    if (!pProduct || !pProduct->m_Representation) return "";
    for (const auto& pRep : pProduct->m_Representation->m_Representations) {
        if (!pRep) continue;
        for (const auto& weak : pRep->m_LayerAssignments_inverse) {
            shared_ptr<IfcPresentationLayerAssignment> pLayer = weak.lock();
            if (pLayer && pLayer->m_Name) return CodePage(pLayer->m_Name->m_value);
        }
        for (const auto& pItem : pRep->m_Items) {
            if (!pItem) continue;
            for (const auto& weak : pItem->m_LayerAssignment_inverse) {
                shared_ptr<IfcPresentationLayerAssignment> pLayer = weak.lock();
                if (pLayer && pLayer->m_Name) return CodePage(pLayer->m_Name->m_value);
            }
        }
    }
    return "";
}

// Climbs from the shape itself through its parents and returns the entity of the first storey met,
// or -1 for things outside any storey. The guard stops after 64 steps, so parents that form a ring
// cannot hold it for ever.
int StoreyOf(shared_ptr<ProductShapeData> pShape) {
    for (int iGuard = 0; pShape && iGuard < 64; iGuard++, pShape = ParentOf(pShape)) {
        if (strcmp(ClassOf(pShape), "IfcBuildingStorey") == 0) return pShape->m_entity_id;
    }
    return -1;
}

// Fills floorOfStorey and nameOfStorey, on which ImportProducts relies for floors and layer names.
void CollectStoreys(tqIfcWork* pWork, const shared_ptr<BuildingModel>& pModel) {
    double fFactor = pModel->getUnitConverter() ? pModel->getUnitConverter()->getLengthInMeterFactor() : 1.0;
    std::vector<std::pair<double, int>> storeys;
    for (const auto& entry : pModel->getMapIfcEntities()) {
        shared_ptr<IfcBuildingStorey> pStorey = dynamic_pointer_cast<IfcBuildingStorey>(entry.second);
        if (!pStorey) continue;
        // Elevations are in the unit of the file: 3000 in millimetres becomes 3.0. A storey
        // without one takes the number of storeys met so far, so the third is sorted as if at 2.0.
        double fElevation = pStorey->m_Elevation ? pStorey->m_Elevation->m_value * fFactor : (double)storeys.size();
        storeys.push_back(std::make_pair(fElevation, entry.first));
        std::string strName = NameOf(pStorey);
        pWork->nameOfStorey[entry.first] = strName;
    }
    // Stable, so storeys at equal height stay in the order they were met.
    std::stable_sort(storeys.begin(), storeys.end(),
                     [](const std::pair<double, int>& a, const std::pair<double, int>& b) { return a.first < b.first; });
    for (size_t i = 0; i < storeys.size(); i++) {
        // Floors count up from the lowest storey, not from ground level: elevations of -3, 0 and 3
        // become floors 0, 1 and 2.
        pWork->floorOfStorey[storeys[i].second] = (int)i;
        // Unnamed storeys are numbered by height from 1, so floor 0 becomes "Storey 1". This has
        // to wait for the sort.
        if (pWork->nameOfStorey[storeys[i].second].empty()) {
            pWork->nameOfStorey[storeys[i].second] = "Storey " + std::to_string(i + 1);
        }
    }
}

// The first schema name of the header's FILE_SCHEMA, as written ("IFC2X3", "IFC4"); empty when
// the header has none.
std::string SchemaOf(const tqAuthBuffer* pFile) {
    // The header stands at the start of the file, so 64 KiB are enough to search and a large file
    // is not copied.
    size_t nHead = pFile->iSize < 65536 ? pFile->iSize : 65536;
    std::string strHead((const char*)pFile->pucData, nHead);
    size_t i = strHead.find("FILE_SCHEMA");
    if (i == std::string::npos) return std::string();
    size_t iOpen = strHead.find('\'', i);
    // A missing opening quote is passed on as npos, so the one test below covers both quotes. The
    // limit of 64 also refuses a stretch that runs on to some later, unrelated quote.
    size_t iClose = iOpen == std::string::npos ? iOpen : strHead.find('\'', iOpen + 1);
    if (iClose == std::string::npos || iClose - iOpen > 64) return std::string();
    return strHead.substr(iOpen + 1, iClose - iOpen - 1);
}

// IFC++'s converter leaves the last progress value it reported unset until a model is reset,
// and compares with it before reporting the first one.
class tqIfcGeometryConverter : public GeometryConverter {
  public:
    explicit tqIfcGeometryConverter(shared_ptr<BuildingModel>& pModel) : GeometryConverter(pModel) { m_recent_progress = 0.0; }
};

// Turns each product with a shape into triangles of an element, making the element when its first
// part arrives. CollectStoreys and the search for presentation layers must have run before.
// Returns 0 as soon as something cannot be stored.
int ImportProducts(tqIfcWork* pWork, GeometryConverter* pConverter) {
    for (auto& entry : pConverter->getShapeInputData()) {
        shared_ptr<ProductShapeData> pShape = entry.second;
        shared_ptr<IfcProduct> pProduct = dynamic_pointer_cast<IfcProduct>(DefinitionOf(pShape));
        if (!pProduct || pShape->m_vec_representations.empty()) continue;
        // Parts of a window, door, roof, stair or ramp become part of that whole.
        shared_ptr<ProductShapeData> pOwner = pShape;
        // Climbs as long as the parent is itself a whole and stops at the first that is not. A
        // slab in a roof goes to the roof, while a column in a storey stays its own owner.
        for (shared_ptr<ProductShapeData> p = ParentOf(pShape); p && IsWhole(ClassOf(p)); p = ParentOf(p)) pOwner = p;
        // The type comes from the owner, so a member that belongs to a window counts as window,
        // also for its default colour. If the owner is left out, so are its parts.
        int iType = TypeOf(pOwner);
        if (iType < 0) continue;
        int iElement;
        auto it = pWork->elementOfOwner.find(pOwner->m_entity_id);
        if (it != pWork->elementOfOwner.end()) {
            iElement = it->second;
        } else {
            shared_ptr<IfcProduct> pOwnerProduct = dynamic_pointer_cast<IfcProduct>(DefinitionOf(pOwner));
            int iStorey = StoreyOf(pOwner);
            std::string strLayer = pWork->bHasPresentationLayers ? PresentationLayer(pOwnerProduct) : "";
            // The layer name falls back step by step: the owner's presentation layer, that of the
            // part, the name of the storey, and "Site" for what stands in no storey. The part that
            // arrives first decides for the whole element.
            if (strLayer.empty()) strLayer = PresentationLayer(pProduct);
            if (strLayer.empty()) strLayer = iStorey >= 0 ? pWork->nameOfStorey[iStorey] : "Site";
            // The viewer's layer list skips rows without a name.
            if (strLayer.empty()) strLayer = "Storey";
            int iLayer = tqAuthModel_FindOrAddLayer(&pWork->pScene->model, strLayer.c_str());
            std::string strLabel = NameOf(pOwnerProduct);
            // Skips the three letters "Ifc", so an unnamed IfcWall with entity 120 is labelled
            // "Wall #120". The owner has a definition at this point, so its class name is never
            // the empty text of ClassOf.
            if (strLabel.empty()) strLabel = std::string(ClassOf(pOwner) + 3) + " #" + std::to_string(pOwner->m_entity_id);
            char szLabel[TQ_MODEL_LABEL_SIZE];
            // NameOf has already converted the name to the code page, so the flag is 0 and the
            // call mainly cuts the label to size. Decoded as UTF-8 again, an e with an acute
            // accent (0xE9) before a plain letter would turn into '?'.
            tqImport_TextToCodePage(strLabel.c_str(), 0, szLabel, sizeof(szLabel));
            // Things outside any storey are put on the lowest floor.
            int iFloor = iStorey >= 0 ? pWork->floorOfStorey[iStorey] : 0;
            tqAuthSceneElement* pElement = iLayer >= 0 ? tqAuthScene_AddElement(pWork->pScene, iType, iLayer, iFloor, szLabel)
                                                       : nullptr;
            if (!pElement) return 0;
            pElement->iSourceNumber = pOwner->m_entity_id;
            // The new element is the last one. Its index is remembered, not its address, so later
            // parts look it up afresh in pElements.
            iElement = pWork->pScene->nElements - 1;
            pWork->elementOfOwner[pOwner->m_entity_id] = iElement;
        }
        // The placement is that of the part, not of the owner, since each part has its own even
        // when it joins a whole.
        carve::math::Matrix transform = pShape->getTransform();
        for (const auto& pRep : pShape->m_vec_representations) {
            if (!pRep || !IsBodyRepresentation(pRep->m_representation_identifier)) continue;
            for (const auto& pItem : pRep->m_vec_item_data) {
                if (!pItem) continue;
                // The colour is looked up for each item, so one element can mix materials, such as
                // the frame and the pane of a window.
                int iMaterial = MaterialFor(pWork, Appearance(pItem, pRep, pShape), iType);
                if (iMaterial < 0) return 0;
                tqAuthSoup* pSoup = &pWork->pScene->pElements[iElement].soup;
                // IFC++ keeps closed and open meshes apart; both are surfaces to show, so both are
                // added.
                for (const auto* pSets : {&pItem->m_meshsets, &pItem->m_meshsets_open}) {
                    for (const auto& pMeshSet : *pSets) {
                        if (!pMeshSet) continue;
                        for (carve::mesh::Mesh<3>* pMesh : pMeshSet->meshes) {
                            for (carve::mesh::Face<3>* pFace : pMesh->faces) {
                                if (!AddFace(pWork, pSoup, pFace, transform, iMaterial)) return 0;
                            }
                        }
                    }
                }
            }
        }
    }
    return 1;
}

}  // namespace

int tqImport_Ifc(const char* pstrPath, const tqAuthBuffer* pFile, const tqImportOptions* pOptions,
                 tqAuthScene* pScene) {
    static const char kMagic[] = "ISO-10303-21";
    size_t iSkip = 0;
    while (iSkip < pFile->iSize && iSkip < 16 && (pFile->pucData[iSkip] <= ' ' || pFile->pucData[iSkip] >= 0x80)) iSkip++;
    if (pFile->iSize < iSkip + sizeof(kMagic) - 1 || memcmp(pFile->pucData + iSkip, kMagic, sizeof(kMagic) - 1) != 0) {
        tqCore_LogError(kName, "!'%s' is not an IFC file (no ISO-10303-21 header)\n", pstrPath);
        return 0;
    }
    tqIfcWork work;
    work.pScene = pScene;
    work.pOptions = pOptions;
    work.bHasPresentationLayers = false;
    work.nMessages = 0;
    work.nTrianglesDropped = 0;
    work.nTrianglesUnplaced = 0;
    try {
        shared_ptr<BuildingModel> pModel(new BuildingModel());
        shared_ptr<ReaderSTEP> pReader(new ReaderSTEP());
        pReader->setMessageCallBack(&work, OnMessage);
        pModel->setMessageCallBack(&work, OnMessage);
        std::string strContent((const char*)pFile->pucData, pFile->iSize);
        pReader->loadModelFromString(strContent, pModel);
        if (pModel->getMapIfcEntities().empty()) {
            tqCore_LogError(kName, "!'%s' holds no IFC entities\n", pstrPath);
            return 0;
        }
        // IFC++ reports the schema it converts to (IFC4), not the one the file was written in.
        std::string strSchema = SchemaOf(pFile);
        if (strSchema.empty()) strSchema = CodePage(pModel->getIfcSchemaVersion().m_IFC_FILE_SCHEMA);
        tqCore_Log(kName, "'%s': schema %s, %d entities\n", pstrPath, strSchema.c_str(),
                   (int)pModel->getMapIfcEntities().size());
        for (const auto& entry : pModel->getMapIfcEntities()) {
            if (dynamic_pointer_cast<IfcPresentationLayerAssignment>(entry.second)) work.bHasPresentationLayers = true;
            shared_ptr<IfcProject> pProject = dynamic_pointer_cast<IfcProject>(entry.second);
            std::string strProject = NameOf(pProject);
            if (pProject && !strProject.empty()) {
                tqImport_TextToCodePage(strProject.c_str(), 0, pScene->model.env.szProjectName,
                                        (int)sizeof(pScene->model.env.szProjectName));
            }
        }
        CollectStoreys(&work, pModel);
        shared_ptr<GeometryConverter> pConverter(new tqIfcGeometryConverter(pModel));
        pConverter->setMessageCallBack(&work, OnMessage);
        pConverter->getGeomSettings()->setNumVerticesPerCircle(24);
        pConverter->convertGeometry();
        int bOk = ImportProducts(&work, pConverter.get());
        for (int i = 0; i < pScene->nElements && bOk; i++) {
            bOk = tqImport_SplitFlatRegions(&pScene->pElements[i].soup) && SortSoup(&pScene->pElements[i].soup);
        }
        pConverter->clearInputCache();
        pModel->clearIfcModel();
        if (!bOk) {
            tqCore_LogError(kName, "!could not store the elements of '%s'\n", pstrPath);
            return 0;
        }
    } catch (const std::exception& e) {
        tqCore_LogError(kName, "!'%s' could not be read: %s\n", pstrPath, e.what());
        return 0;
    } catch (...) {
        tqCore_LogError(kName, "!'%s' could not be read\n", pstrPath);
        return 0;
    }
    if (pScene->nElements == 0) {
        tqCore_LogError(kName, "!'%s' has no element with a body\n", pstrPath);
        return 0;
    }
    tqCore_Log(kName, "%d elements, %d layers, %d storeys, %d reader messages%s\n", pScene->nElements,
               pScene->model.nLayers, (int)work.floorOfStorey.size(), work.nMessages,
               work.bHasPresentationLayers ? ", layers from presentation layers" : ", layers from storeys");
    if (work.nTrianglesDropped) tqCore_Log(kName, "%d triangles of faces that could not be split dropped\n", work.nTrianglesDropped);
    if (work.nTrianglesUnplaced) tqCore_Log(kName, "%d triangles with corners that are not numbers dropped\n", work.nTrianglesUnplaced);
    return 1;
}
