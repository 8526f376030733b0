// The host's interfaces as this driver reaches them: the driver context kept from Init to Cleanup, the
// three interfaces fetched through it, and one-property read and write helpers. Every pointer is atomic:
// the main loop, the device manager and the host's own threads read them while Init and Cleanup run.
#pragma once

#include <string>

#include "driver/host/openvr_driver_api.h"

namespace quorvelin::host {

// Keeps the context, hands it to the driver log and fetches the host interfaces the driver calls.
// 105 (interface not found) when one is missing; the context is then forgotten again.
vr::EVRInitError initServerDriverContext(vr::IVRDriverContext* context);
// Forgets the context and every interface fetched through it; from here on the driver log drops lines.
void releaseServerDriverContext();

vr::IVRDriverContext* driverContext();
vr::IVRServerDriverHost* serverDriverHost();
vr::IVRProperties* properties();

// One-property writes: a single zero-filled PropertyWrite_t through WritePropertyBatch; the entry's
// own error is the result. A null string is refused with InvalidOperation without calling the host.
vr::ETrackedPropertyError setStringProperty(vr::PropertyContainerHandle_t container, vr::ETrackedDeviceProperty prop,
                                            const char* value);
vr::ETrackedPropertyError setBoolProperty(vr::PropertyContainerHandle_t container, vr::ETrackedDeviceProperty prop,
                                          bool value);
vr::ETrackedPropertyError setInt32Property(vr::PropertyContainerHandle_t container, vr::ETrackedDeviceProperty prop,
                                           int32_t value);
vr::ETrackedPropertyError setUint64Property(vr::PropertyContainerHandle_t container, vr::ETrackedDeviceProperty prop,
                                            uint64_t value);
vr::ETrackedPropertyError setFloatProperty(vr::PropertyContainerHandle_t container, vr::ETrackedDeviceProperty prop,
                                           float value);

// One-property reads through ReadPropertyBatch; a value of another type reads as WrongDataType and the
// default (0, false or empty).
int32_t getInt32Property(vr::PropertyContainerHandle_t container, vr::ETrackedDeviceProperty prop,
                         vr::ETrackedPropertyError* error = nullptr);
std::string getStringProperty(vr::PropertyContainerHandle_t container, vr::ETrackedDeviceProperty prop,
                              vr::ETrackedPropertyError* error = nullptr);

}  // namespace quorvelin::host
