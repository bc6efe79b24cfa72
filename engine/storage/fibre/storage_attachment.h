// One row of the agent's two attachment tables: a port of a host controller (a fibre-channel
// adapter or an array controller) that reaches an external fibre array. Owned by the
// server's fibre-channel layer (FCAEnclosure); the adapters, array controllers and fibre
// arrays only list it. Used under the server's lock.
#pragma once

#include <cstdint>

#include "engine/framework/text_lines.h"

class FCAHostController;
class FibreArray;
class RUXTesselCntlr;
class StorageTarget;

class StorageAttachment {
 public:
  static constexpr int32_t kKindPort = 0;        // a row of the port-attachment table
  static constexpr int32_t kKindController = 1;  // a row of the controller-attachment table

  StorageAttachment() = default;

  // The array's name and the port: "<array> is attached to Port <n>."; nothing without a
  // fibre array.
  void DescribeAttachment(TextLines& lines) const;
  // The fibre array's operating-system disk lines; nothing without a fibre array.
  void DescribeOsDisks(TextLines& lines) const;
  // "Attached to <controller>." for a controller-table record linked to an array
  // controller; nothing otherwise.
  void DescribeController(TextLines& lines) const;

  int32_t GetControllerIndex() const { return m_iControllerIndex; }
  void SetControllerIndex(int32_t index) { m_iControllerIndex = index; }
  int32_t GetPort() const { return m_iPort; }
  void SetPort(int32_t port) { m_iPort = port; }
  int32_t GetStorageIndex() const { return m_iStorageIndex; }
  void SetStorageIndex(int32_t index) { m_iStorageIndex = index; }
  int32_t GetKind() const { return m_iKind; }
  void SetKind(int32_t kind) { m_iKind = kind; }
  FCAHostController* GetHba() const { return m_pHba; }
  void SetHba(FCAHostController* hba) { m_pHba = hba; }
  RUXTesselCntlr* GetArrayController() const { return m_pArrayController; }
  void SetArrayController(RUXTesselCntlr* controller) { m_pArrayController = controller; }
  FibreArray* GetFibreArray() const { return m_pFibreArray; }
  void SetFibreArray(FibreArray* array) { m_pFibreArray = array; }
  // The fibre array as the storage target an array controller shows and samples; null
  // without one.
  StorageTarget* GetTarget() const;

 private:
  int32_t m_iControllerIndex = 0;
  int32_t m_iPort = 0;
  int32_t m_iStorageIndex = 0;
  int32_t m_iKind = 0;
  FCAHostController* m_pHba = nullptr;            // not owned
  RUXTesselCntlr* m_pArrayController = nullptr;   // not owned
  FibreArray* m_pFibreArray = nullptr;            // not owned
};
