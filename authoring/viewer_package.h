// Stand-alone viewers made from a model: the bare application's executable image, the system
// resources of its archive, the sky box faces and string table of its data folder, a settings
// file and the model, in the entry order an exported viewer carries (fifteen from the
// application, then the nine from disk).
// Limits: the application must carry the entry "Master" over its image and the fifteen system
// resources; the data folder is the application's own folder.
#pragma once

#include <cstddef>

enum { TQ_AUTH_SETTINGS_SIZE = 104 };

// The settings of a fresh viewer whose render mode is iRenderMode, as the settings file holds
// them. Returns 1; on 0 it has logged why.
int tqAuthViewer_DefaultSettings(int iRenderMode, unsigned char* pucOut);

// Checks that pstrApplication is a file with a Data folder beside it holding the string table,
// before any work is spent on a model. Returns 1; on 0 it has logged, in words, what is missing.
int tqAuthViewer_CheckApplication(const char* pstrApplication);
// Writes the viewer pstrOutput (with its run bit) from the bare application pstrApplication,
// the model bytes and the settings bytes. Returns 1; on 0 it has logged why and no file is left.
int tqAuthViewer_Write(const char* pstrApplication, const unsigned char* pucModel, size_t nModel,
                       const unsigned char* pucSettings, size_t nSettings, const char* pstrOutput);

// The render mode that shows a building before any light has been computed (the headlight).
enum { TQ_AUTH_UNLIT_RENDER_MODE = 3 };
