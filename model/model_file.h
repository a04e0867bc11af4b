// Model file layout ("Export.bin"): the tags, version numbers, record sizes, text lengths and
// field offsets that the viewer's loader, the authoring tools' writer and the tests' reference
// reader all depend on, defined once so that the three cannot drift apart.
//
// The file is a fixed sequence of sections without lengths, found only by consuming what comes
// before: the header ("AMB", version, reserved bytes), then "ENV" and its record, "TEX" with a
// count and per texture its header and a complete image file, "ELM" with the element and total
// mesh counts and per element its record, "MSH", a mesh count and the meshes, "MAT" with a
// count and the materials, "LAY" with a count and the layers. Every number is little-endian,
// nothing is padded; offsets below count from a record's first byte (a section's first byte
// after its tag).
// Limits: constants only. No structure here is meant to be laid over file bytes: every reader
// decodes field by field, and every writer puts them one by one.
#pragma once

// Tags: three characters, no terminating zero in the file (the zero here is for logging).
inline constexpr char TQ_MODEL_MAGIC[] = "AMB";
inline constexpr char TQ_MODEL_TAG_ENV[] = "ENV";
inline constexpr char TQ_MODEL_TAG_TEX[] = "TEX";
inline constexpr char TQ_MODEL_TAG_ELM[] = "ELM";
inline constexpr char TQ_MODEL_TAG_MSH[] = "MSH";
inline constexpr char TQ_MODEL_TAG_MAT[] = "MAT";
inline constexpr char TQ_MODEL_TAG_LAY[] = "LAY";

enum {
    TQ_MODEL_TAG_SIZE = 3,
    TQ_MODEL_COUNT_SIZE = 4,  // every count is an i32

    // The version the writer puts and the oldest one the loader reads: later versions share
    // this layout.
    TQ_MODEL_VERSION = 226,
    TQ_MODEL_VERSION_MIN = 226,

    // Header: magic, u32 version, two reserved 256-byte fields and two reserved words.
    TQ_MODEL_HEADER_AT_VERSION = 3,
    TQ_MODEL_HEADER_AT_RESERVED = 7,
    TQ_MODEL_HEADER_RESERVED_SIZE = 256 + 256 + 4 + 4,
    TQ_MODEL_HEADER_SIZE = 527,

    // Text fields, zero-terminated and zero-padded to their length.
    TQ_MODEL_PROJECT_NAME_SIZE = 256,
    TQ_MODEL_TEXTURE_NAME_SIZE = 128,
    TQ_MODEL_LABEL_SIZE = 260,
    TQ_MODEL_MATERIAL_NAME_SIZE = 512,
    TQ_MODEL_LAYER_NAME_SIZE = 258,

    // Environment: the camera in the model's axes (z up), the sun angles in degrees, two RGBA
    // colours.
    TQ_MODEL_ENV_AT_NAME = 0,
    TQ_MODEL_ENV_AT_CAMERA_POS = 256,
    TQ_MODEL_ENV_AT_CAMERA_TARGET = 268,
    TQ_MODEL_ENV_AT_SUN_ELEVATION = 280,
    TQ_MODEL_ENV_AT_SUN_AZIMUTH = 284,
    TQ_MODEL_ENV_AT_SUN_COLOR = 288,
    TQ_MODEL_ENV_AT_SKY_COLOR = 304,
    TQ_MODEL_ENV_SIZE = 320,

    // Texture header, followed by its image file. Bytes 144..155 and 160..171 are zero.
    TQ_MODEL_TEXTURE_AT_NAME = 0,
    TQ_MODEL_TEXTURE_AT_WIDTH = 128,
    TQ_MODEL_TEXTURE_AT_HEIGHT = 132,
    TQ_MODEL_TEXTURE_AT_SCALE_U = 136,
    TQ_MODEL_TEXTURE_AT_SCALE_V = 140,
    TQ_MODEL_TEXTURE_AT_USE_ALPHA = 156,
    TQ_MODEL_TEXTURE_HEADER_SIZE = 172,

    // Element record. Bytes 4..19, 372..383 and 388..399 are zero in the file.
    TQ_MODEL_ELEMENT_AT_NUMBER = 0,
    TQ_MODEL_ELEMENT_AT_MIN = 20,
    TQ_MODEL_ELEMENT_AT_MAX = 32,
    TQ_MODEL_ELEMENT_AT_CENTER = 44,
    TQ_MODEL_ELEMENT_AT_HALF = 56,
    TQ_MODEL_ELEMENT_AT_HALF_DIMS = 68,
    TQ_MODEL_ELEMENT_AT_RADIUS = 80,
    TQ_MODEL_ELEMENT_AT_RADIUS_SQ = 84,
    TQ_MODEL_ELEMENT_AT_SOURCE = 88,
    TQ_MODEL_ELEMENT_AT_LABEL = 92,
    TQ_MODEL_ELEMENT_AT_TYPE = 352,
    TQ_MODEL_ELEMENT_AT_OBJECT = 356,  // two i32
    TQ_MODEL_ELEMENT_AT_LAYER = 364,
    TQ_MODEL_ELEMENT_AT_FLOOR = 368,
    TQ_MODEL_ELEMENT_AT_ROTATION = 384,
    TQ_MODEL_ELEMENT_SIZE = 400,

    // Fixed part of a mesh, followed by its vertices, indices, edge indices and (unless it is
    // vertex-lit) its surfaces. The u32 words at 18 and 54 are zero.
    TQ_MODEL_MESH_AT_NUMBER = 0,
    TQ_MODEL_MESH_AT_VERTS = 4,    // u16 counts from here on
    TQ_MODEL_MESH_AT_INDICES = 6,
    TQ_MODEL_MESH_AT_EDGES = 8,
    TQ_MODEL_MESH_AT_MATERIAL = 10,
    TQ_MODEL_MESH_AT_VERTEX_LIT = 14,
    TQ_MODEL_MESH_AT_CENTER = 22,
    TQ_MODEL_MESH_AT_HALF = 34,
    TQ_MODEL_MESH_AT_RADIUS = 46,
    TQ_MODEL_MESH_AT_RADIUS_SQ = 50,
    TQ_MODEL_MESH_AT_SURFACES = 58,
    TQ_MODEL_MESH_HEADER_SIZE = 60,
    TQ_MODEL_VERTEX_SIZE = 32,  // u, v, normal, position: eight floats
    TQ_MODEL_VERTEX_FLOATS = 8,
    TQ_MODEL_INDEX_SIZE = 2,
    TQ_MODEL_SURFACE_AT_FIRST = 0,
    TQ_MODEL_SURFACE_AT_COUNT = 2,
    TQ_MODEL_SURFACE_AT_AREA = 4,
    TQ_MODEL_SURFACE_SIZE = 8,

    // Material record. The words at 588, 596 and 604 are zero in the file.
    TQ_MODEL_MATERIAL_AT_NUMBER = 0,
    TQ_MODEL_MATERIAL_AT_NAME = 4,
    TQ_MODEL_MATERIAL_AT_DIFFUSE = 516,
    TQ_MODEL_MATERIAL_AT_SPECULAR = 532,
    TQ_MODEL_MATERIAL_AT_AMBIENT = 548,
    TQ_MODEL_MATERIAL_AT_EMISSION = 564,
    TQ_MODEL_MATERIAL_AT_TRANSPARENCY = 580,
    TQ_MODEL_MATERIAL_AT_SHININESS = 584,
    TQ_MODEL_MATERIAL_AT_TEXTURE = 592,
    TQ_MODEL_MATERIAL_AT_IS_TRANSPARENT = 600,
    TQ_MODEL_MATERIAL_SIZE = 608,

    // Layer record.
    TQ_MODEL_LAYER_AT_INDEX = 0,
    TQ_MODEL_LAYER_AT_VISIBLE = 4,
    TQ_MODEL_LAYER_AT_FLAGS = 8,  // u16
    TQ_MODEL_LAYER_AT_NAME = 10,
    TQ_MODEL_LAYER_SIZE = 268,

    // What the 16-bit fields of a mesh can count.
    TQ_MODEL_MAX_MESH_VERTS = 65535,
    TQ_MODEL_MAX_MESH_INDICES = 65535,       // a multiple of 3
    TQ_MODEL_MAX_MESH_EDGE_INDICES = 65534,  // a multiple of 2
    TQ_MODEL_MAX_SURFACES = 65535,
};

// Each record's fields end where the next begins and the last ends at the record's size, so
// an offset or a length changed alone does not compile.
static_assert(TQ_MODEL_HEADER_AT_VERSION == TQ_MODEL_TAG_SIZE &&
                  TQ_MODEL_HEADER_AT_RESERVED == TQ_MODEL_HEADER_AT_VERSION + 4 &&
                  TQ_MODEL_HEADER_SIZE == TQ_MODEL_HEADER_AT_RESERVED + TQ_MODEL_HEADER_RESERVED_SIZE,
              "header layout");
static_assert(TQ_MODEL_ENV_AT_CAMERA_POS == TQ_MODEL_ENV_AT_NAME + TQ_MODEL_PROJECT_NAME_SIZE &&
                  TQ_MODEL_ENV_AT_CAMERA_TARGET == TQ_MODEL_ENV_AT_CAMERA_POS + 12 &&
                  TQ_MODEL_ENV_AT_SUN_ELEVATION == TQ_MODEL_ENV_AT_CAMERA_TARGET + 12 &&
                  TQ_MODEL_ENV_AT_SUN_AZIMUTH == TQ_MODEL_ENV_AT_SUN_ELEVATION + 4 &&
                  TQ_MODEL_ENV_AT_SUN_COLOR == TQ_MODEL_ENV_AT_SUN_AZIMUTH + 4 &&
                  TQ_MODEL_ENV_AT_SKY_COLOR == TQ_MODEL_ENV_AT_SUN_COLOR + 16 &&
                  TQ_MODEL_ENV_SIZE == TQ_MODEL_ENV_AT_SKY_COLOR + 16,
              "environment layout");
static_assert(TQ_MODEL_TEXTURE_AT_WIDTH == TQ_MODEL_TEXTURE_AT_NAME + TQ_MODEL_TEXTURE_NAME_SIZE &&
                  TQ_MODEL_TEXTURE_AT_HEIGHT == TQ_MODEL_TEXTURE_AT_WIDTH + 4 &&
                  TQ_MODEL_TEXTURE_AT_SCALE_U == TQ_MODEL_TEXTURE_AT_HEIGHT + 4 &&
                  TQ_MODEL_TEXTURE_AT_SCALE_V == TQ_MODEL_TEXTURE_AT_SCALE_U + 4 &&
                  TQ_MODEL_TEXTURE_AT_USE_ALPHA == TQ_MODEL_TEXTURE_AT_SCALE_V + 4 + 12 &&
                  TQ_MODEL_TEXTURE_HEADER_SIZE == TQ_MODEL_TEXTURE_AT_USE_ALPHA + 4 + 12,
              "texture header layout");
static_assert(TQ_MODEL_ELEMENT_AT_MIN == TQ_MODEL_ELEMENT_AT_NUMBER + 4 + 16 &&
                  TQ_MODEL_ELEMENT_AT_MAX == TQ_MODEL_ELEMENT_AT_MIN + 12 &&
                  TQ_MODEL_ELEMENT_AT_CENTER == TQ_MODEL_ELEMENT_AT_MAX + 12 &&
                  TQ_MODEL_ELEMENT_AT_HALF == TQ_MODEL_ELEMENT_AT_CENTER + 12 &&
                  TQ_MODEL_ELEMENT_AT_HALF_DIMS == TQ_MODEL_ELEMENT_AT_HALF + 12 &&
                  TQ_MODEL_ELEMENT_AT_RADIUS == TQ_MODEL_ELEMENT_AT_HALF_DIMS + 12 &&
                  TQ_MODEL_ELEMENT_AT_RADIUS_SQ == TQ_MODEL_ELEMENT_AT_RADIUS + 4 &&
                  TQ_MODEL_ELEMENT_AT_SOURCE == TQ_MODEL_ELEMENT_AT_RADIUS_SQ + 4 &&
                  TQ_MODEL_ELEMENT_AT_LABEL == TQ_MODEL_ELEMENT_AT_SOURCE + 4 &&
                  TQ_MODEL_ELEMENT_AT_TYPE == TQ_MODEL_ELEMENT_AT_LABEL + TQ_MODEL_LABEL_SIZE &&
                  TQ_MODEL_ELEMENT_AT_OBJECT == TQ_MODEL_ELEMENT_AT_TYPE + 4 &&
                  TQ_MODEL_ELEMENT_AT_LAYER == TQ_MODEL_ELEMENT_AT_OBJECT + 8 &&
                  TQ_MODEL_ELEMENT_AT_FLOOR == TQ_MODEL_ELEMENT_AT_LAYER + 4 &&
                  TQ_MODEL_ELEMENT_AT_ROTATION == TQ_MODEL_ELEMENT_AT_FLOOR + 4 + 12 &&
                  TQ_MODEL_ELEMENT_SIZE == TQ_MODEL_ELEMENT_AT_ROTATION + 4 + 12,
              "element record layout");
static_assert(TQ_MODEL_MESH_AT_VERTS == TQ_MODEL_MESH_AT_NUMBER + 4 &&
                  TQ_MODEL_MESH_AT_INDICES == TQ_MODEL_MESH_AT_VERTS + 2 &&
                  TQ_MODEL_MESH_AT_EDGES == TQ_MODEL_MESH_AT_INDICES + 2 &&
                  TQ_MODEL_MESH_AT_MATERIAL == TQ_MODEL_MESH_AT_EDGES + 2 &&
                  TQ_MODEL_MESH_AT_VERTEX_LIT == TQ_MODEL_MESH_AT_MATERIAL + 4 &&
                  TQ_MODEL_MESH_AT_CENTER == TQ_MODEL_MESH_AT_VERTEX_LIT + 4 + 4 &&
                  TQ_MODEL_MESH_AT_HALF == TQ_MODEL_MESH_AT_CENTER + 12 &&
                  TQ_MODEL_MESH_AT_RADIUS == TQ_MODEL_MESH_AT_HALF + 12 &&
                  TQ_MODEL_MESH_AT_RADIUS_SQ == TQ_MODEL_MESH_AT_RADIUS + 4 &&
                  TQ_MODEL_MESH_AT_SURFACES == TQ_MODEL_MESH_AT_RADIUS_SQ + 4 + 4 &&
                  TQ_MODEL_MESH_HEADER_SIZE == TQ_MODEL_MESH_AT_SURFACES + 2 &&
                  TQ_MODEL_VERTEX_SIZE == 4 * TQ_MODEL_VERTEX_FLOATS &&
                  TQ_MODEL_SURFACE_AT_COUNT == TQ_MODEL_SURFACE_AT_FIRST + 2 &&
                  TQ_MODEL_SURFACE_AT_AREA == TQ_MODEL_SURFACE_AT_COUNT + 2 &&
                  TQ_MODEL_SURFACE_SIZE == TQ_MODEL_SURFACE_AT_AREA + 4,
              "mesh layout");
static_assert(TQ_MODEL_MATERIAL_AT_NAME == TQ_MODEL_MATERIAL_AT_NUMBER + 4 &&
                  TQ_MODEL_MATERIAL_AT_DIFFUSE == TQ_MODEL_MATERIAL_AT_NAME + TQ_MODEL_MATERIAL_NAME_SIZE &&
                  TQ_MODEL_MATERIAL_AT_SPECULAR == TQ_MODEL_MATERIAL_AT_DIFFUSE + 16 &&
                  TQ_MODEL_MATERIAL_AT_AMBIENT == TQ_MODEL_MATERIAL_AT_SPECULAR + 16 &&
                  TQ_MODEL_MATERIAL_AT_EMISSION == TQ_MODEL_MATERIAL_AT_AMBIENT + 16 &&
                  TQ_MODEL_MATERIAL_AT_TRANSPARENCY == TQ_MODEL_MATERIAL_AT_EMISSION + 16 &&
                  TQ_MODEL_MATERIAL_AT_SHININESS == TQ_MODEL_MATERIAL_AT_TRANSPARENCY + 4 &&
                  TQ_MODEL_MATERIAL_AT_TEXTURE == TQ_MODEL_MATERIAL_AT_SHININESS + 4 + 4 &&
                  TQ_MODEL_MATERIAL_AT_IS_TRANSPARENT == TQ_MODEL_MATERIAL_AT_TEXTURE + 4 + 4 &&
                  TQ_MODEL_MATERIAL_SIZE == TQ_MODEL_MATERIAL_AT_IS_TRANSPARENT + 4 + 4,
              "material record layout");
static_assert(TQ_MODEL_LAYER_AT_VISIBLE == TQ_MODEL_LAYER_AT_INDEX + 4 &&
                  TQ_MODEL_LAYER_AT_FLAGS == TQ_MODEL_LAYER_AT_VISIBLE + 4 &&
                  TQ_MODEL_LAYER_AT_NAME == TQ_MODEL_LAYER_AT_FLAGS + 2 &&
                  TQ_MODEL_LAYER_SIZE == TQ_MODEL_LAYER_AT_NAME + TQ_MODEL_LAYER_NAME_SIZE,
              "layer record layout");
static_assert(TQ_MODEL_MAX_MESH_INDICES % 3 == 0 && TQ_MODEL_MAX_MESH_EDGE_INDICES % 2 == 0,
              "whole triangles and whole pairs");
