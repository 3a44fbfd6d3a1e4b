#pragma once
// The program-wide state of the main window: the form model, the source, the frame
// tables, the buffers and planes, the stage state. A test makes its own Workspace.
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "model/AlignRunState.h"
#include "model/AlignState.h"
#include "model/BatchState.h"
#include "model/Bitmap24.h"
#include "model/BrowseState.h"
#include "model/FrameRecords.h"
#include "model/Host.h"
#include "model/Plane.h"
#include "platform/SettingsRegistry.h"
#include "model/SourceState.h"
#include "model/StackSelection.h"
#include "model/StackState.h"
#include "model/TTIFFBitMap.h"
#include "model/WaveletState.h"
#include "model/WorkState.h"
#include "model/controls/Controls.h"
#include "model/form/Form.h"

namespace orbelune {

// The user's cache folder for the program's scratch files: $XDG_CACHE_HOME/orbelune, else
// $HOME/.cache/orbelune, else "orbelune-<uid>" in the temporary folder (only absolute
// variables count).
std::filesystem::path DefaultCacheDir();

struct Workspace {
    // Creates every control of the main window with its start value; handlers are
    // connected by the subsystems when the window (or a test) is assembled.
    explicit Workspace(Host& host);
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    Host& host;
    form::Form form;
    controls::Ui ui;

    // The views that also hold the pixels the stages read.
    form::ImageView& Loaded_Image;
    form::ImageView& Stack_Image;
    form::ImageView& Process_Image;

    SourceState src;
    RegistrationTables reg;
    RegistrationState regState;
    AlignRunState alignRun;
    StackState stack;
    StackSelection selection;
    WorkState work;
    BrowseState browse;
    WaveletState wavelet;
    BatchState batch;

    // The registry view "orbelune" (platform/SettingsStore in the program; in memory until then).
    std::shared_ptr<SettingsRegistryView> SettingsRegistry = std::make_shared<MemorySettingsRegistry>();

    // 48-bit buffers and planes.
    TTIFFBitMap LoadedFrame48, StackImage48, ProcessedImage48;
    T2d_Varray MonoFramePlane;
    Bitmap24 UntouchedLoaded;                     // the frame before the pre-filters
    std::array<T2d_Varray, 4> StackPlanes;        // red, green, blue, luminance
    T2d_Varray StackWeightPlane, AuxPlane, SigmaPlane;
    T2d_Varray MaskPlane;                         // the mask: 1.0 = full wavelet effect
    std::array<T2d_Varray, 3> ShiftedPlanes;
    std::array<T2d_Varray, 3> DarkPlanes;
    std::array<T2d_Varray, 3> FlatGainPlanes;
    std::string DarkFileName, FlatFileName;       // the files they were read from, with their
    int32_t DarkFileType = 0, FlatFileType = 0;   // types (the dark and flat dialog's filter index)
    int DatasectionWidth = -1, DatasectionHeight = -1;   // size of the last Setup_ImageDatasection

    // Stage and control state.
    int ProgStatus = 0;
    int WorkStage = 0;
    int MaxTabPage = 0;
    bool CancelRequested = false;
    bool BatchModeFlag = false;
    std::string BatchArgument;
    bool LayersDirty = false;
    bool ResultSaved = false;
    std::string SchemeFileTag;                    // the last composed result name
    bool FormInitializing = false;
    bool StackingFrames = false;
    bool AligningFrames = false;
    bool Optimizing = false;
    bool PlainStackFlag = false;
    bool FramesDropped = false;
    bool MessageDlgCheck = false;

    // Folders: the current folder (never chdir), the program's folder, its cache folder.
    std::filesystem::path currentDir;
    std::filesystem::path AppDir;
    std::filesystem::path cacheDir;   // DefaultCacheDir() unless the caller sets another

    // Operations of higher layers that lower ones call (installed when the window or a
    // test is assembled); unset hooks do nothing.
    std::function<void()> ApplyPrefiltersHook;
    std::function<void()> DebayerHook;
    std::function<void()> ChangeTabPagesHook;     // the stage gate (app/core)
    std::function<void()> SetStacksliderHook;     // Set_Stackslider (registration)
    std::function<void()> StackingHook;           // Stacking (registration)
    std::function<void()> AlignFrameHook;         // AlignFrame of the frame just read (registration)
    std::function<void()> StackFrameHook;         // StackFrame of the frame just read (registration)
    std::function<void(int)> SetFFTSizeHook;       // SetFFTSize(N) (registration)
    std::function<void()> BuildFFTFilterMaskHook;
    std::function<void()> PlaceWaveletSectionPanelHook;
    std::function<void()> ShowMemoryUsedHook;
    std::function<void()> RunEndedHook;           // the last RunGuard went (app/core: a deferred close)
};

}  // namespace orbelune
