// The host's side of the OpenVR driver interface, declared by hand for what this driver uses: the
// interfaces in slot order, the structures with their Windows x64 layout, the enums, property ids and
// version strings. Nothing is linked; the host hands us its objects through the driver context.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vr {

using TrackedDeviceIndex_t = uint32_t;
using PropertyContainerHandle_t = uint64_t;
using DriverHandle_t = PropertyContainerHandle_t;
using PropertyTypeTag_t = uint32_t;
using DriverId_t = uint32_t;
using VRInputComponentHandle_t = uint64_t;

// Device indices run 0 to 63 and index 0 is the headset. Both sentinels below lie far above that
// range, so one unsigned test, index < k_unMaxTrackedDeviceCount, rejects them. Held in an int32_t
// they turn into -2 and -1, so signed code needs an index >= 0 test too.
constexpr TrackedDeviceIndex_t k_unTrackedDeviceIndex_Hmd = 0;
constexpr uint32_t k_unMaxTrackedDeviceCount = 64;
constexpr TrackedDeviceIndex_t k_unTrackedDeviceIndexOther = 0xFFFFFFFE;
constexpr TrackedDeviceIndex_t k_unTrackedDeviceIndexInvalid = 0xFFFFFFFF;
// Zero is the invalid value for both names because a driver handle is itself a property container
// handle.
constexpr PropertyContainerHandle_t k_ulInvalidPropertyContainer = 0;
constexpr DriverHandle_t k_ulInvalidDriverHandle = 0;
constexpr uint32_t k_unMaxPropertyStringSize = 32 * 1024;

// A tag travels in unTag beside an untyped pvBuffer and says how its bytes are to be read. Tag,
// buffer size and pointed-to type have to agree, since the compiler can't check them through
// void*. The numbers are shared with the host, so the gap between 7 and 20 must stay.
constexpr PropertyTypeTag_t k_unInvalidPropertyTag = 0;
constexpr PropertyTypeTag_t k_unFloatPropertyTag = 1;
constexpr PropertyTypeTag_t k_unInt32PropertyTag = 2;
constexpr PropertyTypeTag_t k_unUint64PropertyTag = 3;
constexpr PropertyTypeTag_t k_unBoolPropertyTag = 4;
constexpr PropertyTypeTag_t k_unStringPropertyTag = 5;
constexpr PropertyTypeTag_t k_unErrorPropertyTag = 6;
constexpr PropertyTypeTag_t k_unDoublePropertyTag = 7;
constexpr PropertyTypeTag_t k_unHmdMatrix34PropertyTag = 20;
constexpr PropertyTypeTag_t k_unHmdMatrix44PropertyTag = 21;
constexpr PropertyTypeTag_t k_unHmdVector3PropertyTag = 22;
constexpr PropertyTypeTag_t k_unHmdVector4PropertyTag = 23;
constexpr PropertyTypeTag_t k_unHmdVector2PropertyTag = 24;
constexpr PropertyTypeTag_t k_unHmdQuadPropertyTag = 25;

// Interface version strings.
inline constexpr const char* IServerTrackedDeviceProvider_Version = "IServerTrackedDeviceProvider_004";
// The host looks an interface up by its exact string, and each string stands for one fixed slot
// order. Changing a number here without matching the class below makes calls land in the wrong
// slot with no error.
inline constexpr const char* ITrackedDeviceServerDriver_Version = "ITrackedDeviceServerDriver_005";
inline constexpr const char* IVRServerDriverHost_Version = "IVRServerDriverHost_006";
// The earlier revision of the host interface, kept under its own name because the host treats each
// revision as a separate lookup.
inline constexpr const char* IVRServerDriverHost_Version005 = "IVRServerDriverHost_005";
inline constexpr const char* IVRProperties_Version = "IVRProperties_001";
inline constexpr const char* IVRDriverLog_Version = "IVRDriverLog_001";
inline constexpr const char* IVRSettings_Version = "IVRSettings_003";

// What GetInterfaceVersions returns: the same null-terminated list every SDK-built driver returns.
inline const char* const k_InterfaceVersions[] = {
    IVRSettings_Version,
    ITrackedDeviceServerDriver_Version,
    "IVRDisplayComponent_003",
    "IVRDriverDirectModeComponent_009",
    "IVRCameraComponent_003",
    IServerTrackedDeviceProvider_Version,
    "IVRWatchdogProvider_001",
    "IVRVirtualDisplay_002",
    "IVRDriverManager_001",
    "IVRResources_001",
    "IVRCompositorPluginProvider_001",
    "IVRIPCResourceManagerClient_001",
    nullptr,
};

// Failure codes returned by Init and Activate and written by GetGenericInterface. The numbers are
// part of the binary interface. Only a subset is listed, so test against VRInitError_None rather
// than for particular failures.
enum EVRInitError {
    VRInitError_None = 0,
    VRInitError_Unknown = 1,
    VRInitError_Init_InstallationNotFound = 100,
    VRInitError_Init_FileNotFound = 103,
    VRInitError_Init_FactoryNotFound = 104,
    VRInitError_Init_InterfaceNotFound = 105,
    VRInitError_Init_InvalidInterface = 106,
    VRInitError_Init_HmdNotFound = 108,
    VRInitError_Init_NotInitialized = 109,
    VRInitError_Init_SettingsInitFailed = 118,
    VRInitError_Init_Internal = 124,
    VRInitError_Driver_Failed = 200,
    VRInitError_Driver_Unknown = 201,
    VRInitError_Driver_NotLoaded = 203,
    VRInitError_Driver_RuntimeOutOfDate = 204,
    VRInitError_Driver_TrackedDeviceInterfaceUnknown = 209,
};

// No enumerator is 0, so a zero-filled pose holds a result outside this list. Code that builds a
// pose without host data has to set TrackingResult_Uninitialized itself to have it read as lost.
enum ETrackingResult {
    TrackingResult_Uninitialized = 1,
    TrackingResult_Calibrating_InProgress = 100,
    TrackingResult_Calibrating_OutOfRange = 101,
    TrackingResult_Running_OK = 200,
    TrackingResult_Running_OutOfRange = 201,
    TrackingResult_Fallback_RotationOnly = 300,
};

enum ETrackedDeviceClass {
    TrackedDeviceClass_Invalid = 0,
    TrackedDeviceClass_HMD = 1,
    TrackedDeviceClass_Controller = 2,
    TrackedDeviceClass_GenericTracker = 3,
    TrackedDeviceClass_TrackingReference = 4,
    TrackedDeviceClass_DisplayRedirect = 5,
    // Takes the value 6, one past the last class, so it works as an exclusive bound.
    TrackedDeviceClass_Max,
};

enum ETrackedControllerRole {
    TrackedControllerRole_Invalid = 0,
    TrackedControllerRole_LeftHand = 1,
    TrackedControllerRole_RightHand = 2,
    TrackedControllerRole_OptOut = 3,
    TrackedControllerRole_Treadmill = 4,
    TrackedControllerRole_Stylus = 5,
    // Unlike TrackedDeviceClass_Max this equals the last real role, so it is an inclusive bound: a
    // loop needs <=, and a switch can't have a case for both this and Stylus.
    TrackedControllerRole_Max = 5,
};

// Used at two levels: as the return value of a whole batch call and as the eError of each entry in
// it. The one-property helpers report the entry's error, which tells what happened to that
// property.
enum ETrackedPropertyError {
    TrackedProp_Success = 0,
    TrackedProp_WrongDataType = 1,
    TrackedProp_WrongDeviceClass = 2,
    TrackedProp_BufferTooSmall = 3,
    TrackedProp_UnknownProperty = 4,
    TrackedProp_InvalidDevice = 5,
    TrackedProp_CouldNotContactServer = 6,
    TrackedProp_ValueNotProvidedByDevice = 7,
    TrackedProp_StringExceedsMaximumLength = 8,
    TrackedProp_NotYetAvailable = 9,
    TrackedProp_PermissionDenied = 10,
    TrackedProp_InvalidOperation = 11,
    TrackedProp_CannotWriteToWildcards = 12,
    TrackedProp_IPCReadFailure = 13,
    TrackedProp_OutOfMemory = 14,
    TrackedProp_InvalidContainer = 15,
};

// Set is 0, so a zero-filled PropertyWrite_t stores a value unless writeType is changed. eSetError
// matters just for PropertyWrite_SetError.
enum EPropertyWriteType {
    PropertyWrite_Set = 0,
    PropertyWrite_Erase = 1,
    PropertyWrite_SetError = 2,
};

// A small selection of the host's events. VREvent_t carries its type as a plain uint32_t, so types
// missing here still arrive and have to be ignored rather than treated as errors.
enum EVREventType {
    VREvent_None = 0,
    VREvent_TrackedDeviceActivated = 100,
    VREvent_Quit = 700,
    VREvent_Input_HapticVibration = 1700,
    // Both ends belong to the range, giving 10000 event numbers for VendorSpecificEvent.
    VREvent_VendorSpecific_Reserved_Start = 10000,
    VREvent_VendorSpecific_Reserved_End = 19999,
};

// Only success is named; treat every non-zero value as a failure.
enum EVRSettingsError {
    VRSettingsError_None = 0,
};

// The suffix of each name gives the value's type and thereby the tag and helper to use:
// Prop_DeviceClass_Int32 goes with k_unInt32PropertyTag and setInt32Property. Writing it through
// another helper would store the value under the wrong tag, and a typed read would then give
// WrongDataType.
enum ETrackedDeviceProperty {
    Prop_Invalid = 0,
    Prop_TrackingSystemName_String = 1000,
    Prop_ModelNumber_String = 1001,
    Prop_SerialNumber_String = 1002,
    Prop_RenderModelName_String = 1003,
    Prop_WillDriftInYaw_Bool = 1004,
    Prop_ManufacturerName_String = 1005,
    Prop_TrackingFirmwareVersion_String = 1006,
    Prop_HardwareRevision_String = 1007,
    Prop_AllWirelessDongleDescriptions_String = 1008,
    Prop_ConnectedWirelessDongle_String = 1009,
    Prop_DeviceIsWireless_Bool = 1010,
    Prop_DeviceIsCharging_Bool = 1011,
    Prop_DeviceBatteryPercentage_Float = 1012,
    Prop_Firmware_UpdateAvailable_Bool = 1014,
    Prop_Firmware_ManualUpdate_Bool = 1015,
    Prop_Firmware_ManualUpdateURL_String = 1016,
    // A separate property from Prop_HardwareRevision_String (1007): the same name with another
    // suffix is another id, and writing one doesn't set the other.
    Prop_HardwareRevision_Uint64 = 1017,
    Prop_FirmwareVersion_Uint64 = 1018,
    Prop_BlockServerShutdown_Bool = 1023,
    Prop_CanUnifyCoordinateSystemWithHmd_Bool = 1024,
    Prop_ContainsProximitySensor_Bool = 1025,
    Prop_DeviceProvidesBatteryStatus_Bool = 1026,
    Prop_DeviceCanPowerOff_Bool = 1027,
    Prop_Firmware_ProgrammingTarget_String = 1028,
    Prop_DeviceClass_Int32 = 1029,
    Prop_HasCamera_Bool = 1030,
    Prop_DriverVersion_String = 1031,
    Prop_Firmware_ForceUpdateRequired_Bool = 1032,
    Prop_ParentDriver_Uint64 = 1034,
    Prop_ResourceRoot_String = 1035,
    Prop_RegisteredDeviceType_String = 1036,
    Prop_InputProfilePath_String = 1037,
    Prop_NeverTracked_Bool = 1038,
    Prop_AdditionalDeviceSettingsPath_String = 1042,
    Prop_Identifiable_Bool = 1043,
    Prop_ManufacturerSerialNumber_String = 1049,
    Prop_ComputedSerialNumber_String = 1050,
    Prop_IgnoreMotionForStandby_Bool = 1053,
    Prop_CurrentUniverseId_Uint64 = 2004,
    Prop_IsOnDesktop_Bool = 2007,
    Prop_AttachedDeviceId_String = 3000,
    Prop_SupportedButtons_Uint64 = 3001,
    Prop_Axis0Type_Int32 = 3002,
    Prop_Axis1Type_Int32 = 3003,
    Prop_Axis2Type_Int32 = 3004,
    Prop_Axis3Type_Int32 = 3005,
    Prop_Axis4Type_Int32 = 3006,
    Prop_ControllerRoleHint_Int32 = 3007,
    Prop_IconPathName_String = 5000,
    Prop_NamedIconPathDeviceOff_String = 5001,
    Prop_NamedIconPathDeviceSearching_String = 5002,
    Prop_NamedIconPathDeviceSearchingAlert_String = 5003,
    Prop_NamedIconPathDeviceReady_String = 5004,
    Prop_NamedIconPathDeviceReadyAlert_String = 5005,
    Prop_NamedIconPathDeviceNotReady_String = 5006,
    Prop_NamedIconPathDeviceStandby_String = 5007,
    Prop_NamedIconPathDeviceAlertLow_String = 5008,
    Prop_NamedIconPathDeviceStandbyAlert_String = 5009,
    Prop_UserConfigPath_String = 6000,
    Prop_InstallPath_String = 6001,
    Prop_HasDisplayComponent_Bool = 6002,
    Prop_HasControllerComponent_Bool = 6003,
    Prop_HasCameraComponent_Bool = 6004,
    Prop_HasDriverDirectModeComponent_Bool = 6005,
    Prop_HasVirtualDisplayComponent_Bool = 6006,
    Prop_DeviceHasNoIMU_Bool = 6010,
    Prop_ControllerType_String = 7000,
    Prop_ControllerHandSelectionPriority_Int32 = 7002,
    // Inclusive range of 1000 ids. It starts at the same number as the vendor event range but
    // belongs to a different enum, so the two don't collide.
    Prop_VendorSpecific_Reserved_Start = 10000,
    Prop_VendorSpecific_Reserved_End = 10999,
};

#pragma pack(push, 8)

// Twelve floats with the implied bottom row 0 0 0 1 left out. The translation is m[0][3], m[1][3],
// m[2][3], not three neighbouring floats, so it can't be copied as one block.
struct HmdMatrix34_t {
    float m[3][4];  // row-major; column 3 is the translation
};

// w comes first. The body model's Quaternion is brace-filled with w last in pose_conversion.cpp,
// so copy between the two by field name and not by position. All zeros is not a rotation; identity
// needs w = 1.
struct HmdQuaternion_t {
    double w, x, y, z;
};

// The single-precision form, 16 bytes against 32; the two can't be exchanged through a pointer.
struct HmdQuaternionf_t {
    float w, x, y, z;
};

struct HmdVector3_t {
    float v[3];
};

struct HmdVector3d_t {
    double v[3];
};

struct HmdVector2_t {
    float v[2];
};

// Two corners of two floats each; SetDisplayProjectionRaw takes one per eye.
struct HmdRect2_t {
    HmdVector2_t vTopLeft;
    HmdVector2_t vBottomRight;
};

// What the host reports, in floats, whereas DriverPose_t is what a driver submits, in doubles. The
// fields end at 48 + 12 + 12 + 4 + 1 + 1 = 78 bytes and two bytes of padding make 80. That size is
// also the stride of the array GetRawTrackedDevicePoses fills.
struct TrackedDevicePose_t {
    HmdMatrix34_t mDeviceToAbsoluteTracking;
    HmdVector3_t vVelocity;         // m/s
    HmdVector3_t vAngularVelocity;  // rad/s
    ETrackingResult eTrackingResult;
    bool bPoseIsValid;
    bool bDeviceIsConnected;
};

// Opaque to this driver; only its 48 bytes matter.
union VREvent_Data_t {
    // Using uint64_t also gives the union its 8-byte alignment, which places data at offset 16 in
    // VREvent_t; a char array of 48 bytes would move it to 12.
    uint64_t reserved[6];
};

// The three leading fields take 12 bytes, 4 bytes of padding follow, and the 48 bytes of data
// bring the total to 64, the size to pass to PollNextEvent.
struct VREvent_t {
    uint32_t eventType;
    TrackedDeviceIndex_t trackedDeviceIndex;
    float eventAgeSeconds;
    VREvent_Data_t data;
};

struct Compositor_FrameTiming;  // never dereferenced here

#pragma pack(pop)

// These three sit outside any pack pragma in the SDK: the compiler's default, 8 on Windows x64.
struct DriverPose_t {
    // Seconds relative to the moment the pose is submitted; 0 means the pose is current.
    double poseTimeOffset;
    HmdQuaternion_t qWorldFromDriverRotation;  // must be a valid quaternion even when unused
    double vecWorldFromDriverTranslation[3];
    HmdQuaternion_t qDriverFromHeadRotation;  // must be a valid quaternion even when unused
    double vecDriverFromHeadTranslation[3];
    double vecPosition[3];      // metres; +x right, +y up, +z back
    double vecVelocity[3];      // m/s
    double vecAcceleration[3];  // unused by the host
    HmdQuaternion_t qRotation;
    double vecAngularVelocity[3];      // rad/s, axis-angle
    double vecAngularAcceleration[3];  // unused by the host
    ETrackingResult result;
    // The four flags fill offsets 276 to 279, so the structure ends at 280 with no tail padding. A
    // further field here would change the size handed to TrackedDevicePoseUpdated.
    bool poseIsValid;
    bool willDriftInYaw;
    bool shouldApplyHeadModel;
    bool deviceIsConnected;
};

// One entry of a write batch. The three enums take 12 bytes and 4 bytes of padding align pvBuffer
// at 16. The caller fills everything except eError, which the host sets, and pvBuffer must stay
// readable for unBufferSize bytes throughout the call.
struct PropertyWrite_t {
    ETrackedDeviceProperty prop;
    EPropertyWriteType writeType;
    ETrackedPropertyError eSetError;
    void* pvBuffer;
    uint32_t unBufferSize;
    PropertyTypeTag_t unTag;
    ETrackedPropertyError eError;
};

// One entry of a read batch, with the roles partly reversed: the caller supplies prop, pvBuffer
// and unBufferSize, and the host fills the buffer, unTag, unRequiredBufferSize and eError. Check
// unTag before interpreting the bytes. After TrackedProp_BufferTooSmall, unRequiredBufferSize
// gives the size for a second attempt.
struct PropertyRead_t {
    ETrackedDeviceProperty prop;
    void* pvBuffer;
    uint32_t unBufferSize;
    PropertyTypeTag_t unTag;
    uint32_t unRequiredBufferSize;
    ETrackedPropertyError eError;
};

// The structures cross a binary boundary by address, so a changed field or packing would otherwise
// show up as garbage values at run time. These checks turn it into a build error.
static_assert(sizeof(HmdMatrix34_t) == 48, "HmdMatrix34_t layout");
static_assert(sizeof(HmdQuaternion_t) == 32, "HmdQuaternion_t layout");
static_assert(sizeof(HmdQuaternionf_t) == 16, "HmdQuaternionf_t layout");
static_assert(sizeof(HmdVector3_t) == 12 && sizeof(HmdVector3d_t) == 24, "vector layout");
static_assert(sizeof(HmdRect2_t) == 16, "HmdRect2_t layout");
// 34 doubles make 272 bytes, then 4 for result and 4 for the flags: 280. The offset checks that
// follow are needed as well, since swapping two equal-sized fields such as velocity and
// acceleration would leave the total unchanged.
static_assert(sizeof(DriverPose_t) == 280 && alignof(DriverPose_t) == 8, "DriverPose_t layout");
static_assert(offsetof(DriverPose_t, qWorldFromDriverRotation) == 8, "DriverPose_t layout");
static_assert(offsetof(DriverPose_t, vecWorldFromDriverTranslation) == 40, "DriverPose_t layout");
static_assert(offsetof(DriverPose_t, qDriverFromHeadRotation) == 64, "DriverPose_t layout");
static_assert(offsetof(DriverPose_t, vecDriverFromHeadTranslation) == 96, "DriverPose_t layout");
static_assert(offsetof(DriverPose_t, vecPosition) == 120, "DriverPose_t layout");
static_assert(offsetof(DriverPose_t, vecVelocity) == 144, "DriverPose_t layout");
static_assert(offsetof(DriverPose_t, vecAcceleration) == 168, "DriverPose_t layout");
static_assert(offsetof(DriverPose_t, qRotation) == 192, "DriverPose_t layout");
static_assert(offsetof(DriverPose_t, vecAngularVelocity) == 224, "DriverPose_t layout");
static_assert(offsetof(DriverPose_t, vecAngularAcceleration) == 248, "DriverPose_t layout");
static_assert(offsetof(DriverPose_t, result) == 272, "DriverPose_t layout");
static_assert(offsetof(DriverPose_t, poseIsValid) == 276, "DriverPose_t layout");
static_assert(offsetof(DriverPose_t, willDriftInYaw) == 277, "DriverPose_t layout");
static_assert(offsetof(DriverPose_t, shouldApplyHeadModel) == 278, "DriverPose_t layout");
static_assert(offsetof(DriverPose_t, deviceIsConnected) == 279, "DriverPose_t layout");
static_assert(sizeof(TrackedDevicePose_t) == 80, "TrackedDevicePose_t layout");
static_assert(offsetof(TrackedDevicePose_t, vVelocity) == 48, "TrackedDevicePose_t layout");
static_assert(offsetof(TrackedDevicePose_t, vAngularVelocity) == 60, "TrackedDevicePose_t layout");
static_assert(offsetof(TrackedDevicePose_t, eTrackingResult) == 72, "TrackedDevicePose_t layout");
static_assert(offsetof(TrackedDevicePose_t, bPoseIsValid) == 76, "TrackedDevicePose_t layout");
static_assert(offsetof(TrackedDevicePose_t, bDeviceIsConnected) == 77, "TrackedDevicePose_t layout");
// eError ends at 36; alignment to the 8-byte pointer rounds the size up to 40. A wrong size would
// misplace every batch entry after the first.
static_assert(sizeof(PropertyWrite_t) == 40, "PropertyWrite_t layout");
static_assert(offsetof(PropertyWrite_t, writeType) == 4, "PropertyWrite_t layout");
static_assert(offsetof(PropertyWrite_t, eSetError) == 8, "PropertyWrite_t layout");
static_assert(offsetof(PropertyWrite_t, pvBuffer) == 16, "PropertyWrite_t layout");
static_assert(offsetof(PropertyWrite_t, unBufferSize) == 24, "PropertyWrite_t layout");
static_assert(offsetof(PropertyWrite_t, unTag) == 28, "PropertyWrite_t layout");
static_assert(offsetof(PropertyWrite_t, eError) == 32, "PropertyWrite_t layout");
static_assert(sizeof(PropertyRead_t) == 32, "PropertyRead_t layout");
static_assert(offsetof(PropertyRead_t, pvBuffer) == 8, "PropertyRead_t layout");
static_assert(offsetof(PropertyRead_t, unBufferSize) == 16, "PropertyRead_t layout");
static_assert(offsetof(PropertyRead_t, unTag) == 20, "PropertyRead_t layout");
static_assert(offsetof(PropertyRead_t, unRequiredBufferSize) == 24, "PropertyRead_t layout");
static_assert(offsetof(PropertyRead_t, eError) == 28, "PropertyRead_t layout");
static_assert(sizeof(VREvent_Data_t) == 48 && sizeof(VREvent_t) == 64, "VREvent_t layout");
static_assert(offsetof(VREvent_t, data) == 16, "VREvent_t layout");
// Guards against compiler options such as GCC's -fshort-enums, which would shrink the enums and
// shift the fields behind them.
static_assert(sizeof(EVRInitError) == 4 && sizeof(ETrackingResult) == 4 && sizeof(ETrackedDeviceClass) == 4 &&
                  sizeof(ETrackedPropertyError) == 4 && sizeof(EPropertyWriteType) == 4 &&
                  sizeof(ETrackedDeviceProperty) == 4 && sizeof(ETrackedControllerRole) == 4,
              "enums are 4-byte ints");

// The interfaces: pure virtual, every slot in the host's order and nothing else virtual. The protected
// destructors are not virtual, so they add no slot.

class ITrackedDeviceServerDriver {
public:
    virtual EVRInitError Activate(uint32_t unObjectId) = 0;                  // 0
    virtual void Deactivate() = 0;                                           // 1
    virtual void EnterStandby() = 0;                                         // 2
    virtual void* GetComponent(const char* pchComponentNameAndVersion) = 0;  // 3
    virtual void DebugRequest(const char* pchRequest, char* pchResponseBuffer,
                              uint32_t unResponseBufferSize) = 0;  // 4
#if defined(__GNUC__) && defined(_WIN32)
    // Slot 5 in the shape an MSVC-built host calls (this in RCX, result pointer in RDX): GCC would pass a
    // by-value struct return's hidden pointer first, so the slot takes it explicitly and returns it.
    virtual DriverPose_t* GetPoseInto(DriverPose_t* result) = 0;  // 5
    DriverPose_t GetPose() {
        DriverPose_t pose;
        GetPoseInto(&pose);
        return pose;
    }
#else
    virtual DriverPose_t GetPose() = 0;  // 5
#endif

protected:
    // Being protected, it also stops delete through an interface pointer from compiling; an object
    // has to be destroyed as its concrete type.
    ~ITrackedDeviceServerDriver() = default;  // not virtual: a virtual destructor would add a slot
};

// Implemented by the driver and called by the host. Init comes before the other work and Cleanup
// ends it, so interfaces fetched from the context are usable between those two calls.
class IServerTrackedDeviceProvider {
public:
    // Writing class here declares IVRDriverContext in namespace vr ahead of its definition below,
    // so no separate forward declaration is needed.
    virtual EVRInitError Init(class IVRDriverContext* pDriverContext) = 0;  // 0
    virtual void Cleanup() = 0;                                             // 1
    // The host walks the list after the call returns and stops at the null entry, so it needs
    // static storage and a terminator, as k_InterfaceVersions has.
    virtual const char* const* GetInterfaceVersions() = 0;                  // 2
    // Runs on the host's main loop again and again, so a blocking call in it holds up the host.
    virtual void RunFrame() = 0;                                            // 3
    virtual bool ShouldBlockStandbyMode() = 0;                              // 4
    virtual void EnterStandby() = 0;                                        // 5
    virtual void LeaveStandby() = 0;                                        // 6

protected:
    ~IServerTrackedDeviceProvider() = default;  // not virtual: a virtual destructor would add a slot
};

class IVRDriverContext {
public:
    // The result is untyped: the caller casts it to the class matching the requested version
    // string, and a mismatch goes undetected. On failure the reason is written through peError.
    virtual void* GetGenericInterface(const char* pchInterfaceVersion, EVRInitError* peError) = 0;  // 0
    // The handle doubles as a property container, so the driver's own properties can be read with
    // the helpers in host_context.h.
    virtual DriverHandle_t GetDriverHandle() = 0;                                                   // 1

protected:
    ~IVRDriverContext() = default;  // not virtual: a virtual destructor would add a slot
};

class IVRServerDriverHost {
public:
    virtual bool TrackedDeviceAdded(const char* pchDeviceSerialNumber, ETrackedDeviceClass eDeviceClass,
                                    ITrackedDeviceServerDriver* pDriver) = 0;  // 0
    virtual void TrackedDevicePoseUpdated(uint32_t unWhichDevice, const DriverPose_t& newPose,
                                          uint32_t unPoseStructSize) = 0;  // 1
    virtual void VsyncEvent(double vsyncTimeOffsetSeconds) = 0;            // 2
    virtual void VendorSpecificEvent(uint32_t unWhichDevice, EVREventType eventType, const VREvent_Data_t& eventData,
                                     double eventTimeOffset) = 0;             // 3
    virtual bool IsExiting() = 0;                                             // 4
    virtual bool PollNextEvent(VREvent_t* pEvent, uint32_t uncbVREvent) = 0;  // 5
    virtual void GetRawTrackedDevicePoses(float fPredictedSecondsFromNow, TrackedDevicePose_t* pTrackedDevicePoseArray,
                                          uint32_t unTrackedDevicePoseArrayCount) = 0;  // 6
    virtual void RequestRestart(const char* pchLocalizedReason, const char* pchExecutableToStart,
                                const char* pchArguments, const char* pchWorkingDirectory) = 0;  // 7
    virtual uint32_t GetFrameTimings(Compositor_FrameTiming* pTiming, uint32_t nFrames) = 0;     // 8
    virtual void SetDisplayEyeToHead(uint32_t unWhichDevice, const HmdMatrix34_t& eyeToHeadLeft,
                                     const HmdMatrix34_t& eyeToHeadRight) = 0;  // 9
    virtual void SetDisplayProjectionRaw(uint32_t unWhichDevice, const HmdRect2_t& eyeLeft,
                                         const HmdRect2_t& eyeRight) = 0;  // 10
    virtual void SetRecommendedRenderTargetSize(uint32_t unWhichDevice, uint32_t nWidth,
                                                uint32_t nHeight) = 0;  // 11

protected:
    ~IVRServerDriverHost() = default;  // not virtual: a virtual destructor would add a slot
};

class IVRProperties {
public:
    virtual ETrackedPropertyError ReadPropertyBatch(PropertyContainerHandle_t ulContainerHandle, PropertyRead_t* pBatch,
                                                    uint32_t unBatchEntryCount) = 0;  // 0
    virtual ETrackedPropertyError WritePropertyBatch(PropertyContainerHandle_t ulContainerHandle,
                                                     PropertyWrite_t* pBatch, uint32_t unBatchEntryCount) = 0;  // 1
    virtual const char* GetPropErrorNameFromEnum(ETrackedPropertyError error) = 0;                              // 2
    virtual PropertyContainerHandle_t TrackedDeviceToPropertyContainer(TrackedDeviceIndex_t nDevice) = 0;       // 3

protected:
    ~IVRProperties() = default;  // not virtual: a virtual destructor would add a slot
};

class IVRDriverLog {
public:
    virtual void Log(const char* pchLogMessage) = 0;  // 0

protected:
    ~IVRDriverLog() = default;  // not virtual: a virtual destructor would add a slot
};

}  // namespace vr
