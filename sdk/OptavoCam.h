// OptavoCam: the library's camera object, one per camera, held by clients as
// an opaque handle. Its methods are spread over one source file per concern
// (discovery, session, formats, capture, transports, image controls, UVC
// properties, identity, headers, profiles, on-sensor profile, firmware).
#pragma once

#include <gst/gst.h>
#include <gst/video/video-info.h>
#include <linux/videodev2.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "capture/GstRef.h"
#include "firmware/BslPackets.h"
#include "optavo/OptavoSDK.h"

class OptavoCam {
 public:
  // One camera of the library's list.
  struct DeviceInfo {
    int videoNumber = -1;
    char kind = 'u';  // 'u' USB, 'm' MIPI
    std::string displayName;
    std::string deviceNode;
    int i2c_idx = -1;
    std::string i2c_subaddr;  // hexadecimal without "0x", empty when unset
    std::string productName;
    std::string subdevice;
    std::string serialNumber;
    std::string port;
    std::string moduleType;  // "qams", "qami" or empty
  };

  // Platform families recognised from the media graph's model name.
  enum PlatformType {
    PLATFORM_TI = 0,
    PLATFORM_IMX = 1,
    PLATFORM_JETSON = 2,
    PLATFORM_IPU6 = 3,
    PLATFORM_NONE = 4
  };

  // Per-camera tables are indexed by the /dev/video number.
  static constexpr int kMaxVideoNumber = 199;

  OptavoCam();
  explicit OptavoCam(uint8_t videoNumber);
  ~OptavoCam();
  OptavoCam(const OptavoCam&) = delete;
  OptavoCam& operator=(const OptavoCam&) = delete;

  // ---- one handle, several threads ----------------------------------------
  // The handle's lock, taken by every exported call that touches the
  // session or the device (see Exports.cpp). The frame pulls do not take
  // it: they share only the pipeline, under a lock of its own. The list
  // calls guard the list with a lock of their own.
  std::mutex& sessionLock() { return sessionMutex_; }
  // True while a camera is open; otherwise logs, for the calling function,
  // that it needs one.
  bool cameraOpen(const char* function, int line);

  // ---- discovery --------------------------------------------------------
  int GetVideoDeviceList(std::vector<std::string>& names);
  int GetVideoDeviceListWithLocation(std::vector<DeviceListData>& list);
  int GetVideoDeviceName(std::string& name);
  int GetProductName(std::string& name);

  // ---- session ----------------------------------------------------------
  int Open(int index);
  int Close();
  int GstClose();
  int GetSubaddress();

  // ---- formats and capture ----------------------------------------------
  int GetCaptureFormatList(std::vector<OpFormat>& formats);
  int SetCaptureFormat(OpFormat format);
  int SetCaptureFormatVideoConvert(OpFormat format);
  int GetRawImageCapture(uint8_t* buffer, int* size, uint16_t timeoutMs);
  int GetGstBufferImageCapture(GstBuffer*& buffer, GstVideoInfo& info, uint16_t timeoutMs);

  // ---- transports -------------------------------------------------------
  int GenI2CRead(uint8_t slave, uint8_t regLength, uint16_t reg, uint16_t length, uint8_t* data);
  int GenI2CWrite(uint8_t slave, uint8_t regLength, uint16_t reg, uint16_t length, uint8_t* data);
  int LinuxI2CRead(uint8_t slave, uint8_t regLength, uint16_t reg, uint16_t length, uint8_t* data);
  int LinuxI2CWrite(uint8_t slave, uint8_t regLength, uint16_t reg, uint16_t length, uint8_t* data);
  int UVC_AP1302_I2C_Read(uint16_t reg, uint16_t& value);
  int UVC_AP1302_I2C_Write(uint16_t reg, uint16_t value);
  int AdvReadSensorRegister(uint16_t sensorSlave, uint16_t reg, uint16_t& value);
  int AdvWriteSensorRegister(uint16_t sensorSlave, uint16_t reg, uint16_t value);
  int V4L2_Read(v4l2_control& control);
  int V4L2_Write(v4l2_control control);
  // Transfers on a bus named by number, outside the opened camera's state.
  int I2CRead(int bus, int slave, uint8_t* buffer, int length);
  int I2CWrite(int bus, int slave, uint8_t* buffer, int length);
  int I2CHeaderReadname(int bus, uint8_t slave, uint8_t regLength, uint16_t reg, uint16_t length,
                        uint8_t* buffer);
  // Tests of the transports, headers and identity set the session state
  // through this accessor.
  friend struct TransportsTestAccess;

  // ---- image controls ---------------------------------------------------
  int GetAutoExposureMode(AE_MODE_STATUS& mode);
  int SetAutoExposureMode(AE_MODE_STATUS mode);
  int GetExposureTime(uint32_t& value);
  int SetExposureTime(uint32_t value);
  int GetCurrentExposureTime(uint32_t& value);
  int GetExposureGain(uint8_t& value);
  int SetExposureGain(uint8_t value);
  int GetCurrentExposureGain(uint8_t& value);
  int GetMaxFPS(uint8_t& value);
  int SetMaxFPS(uint8_t value);
  int GetJpegQual(uint8_t& value);
  int SetJpegQual(uint8_t value);
  int GetAutoWhiteBalanceMode(AWB_MODE_STATUS& mode);
  int SetAutoWhiteBalanceMode(AWB_MODE_STATUS mode);
  int GetTemperature(uint16_t& value);
  int SetTemperature(uint16_t value);
  int GetThroughPut(uint16_t& value);
  int SetThroughPut(uint16_t value);
  int GetBrightness(double& value);
  int SetBrightness(double value);
  int GetContrast(double& value);
  int SetContrast(double value);
  int GetSaturation(double& value);
  int SetSaturation(double value);
  int GetGamma(double& value);
  int SetGamma(double value);
  int GetSharpening(double& value);
  int SetSharpening(double value);
  int GetDenoise(double& value);
  int SetDenoise(double value);
  int GetBacklightCompensation(double& value);
  int SetBacklightCompensation(double value);
  int GetDigitalZoomTarget(double& value);
  int SetDigitalZoomTarget(double value);
  int GetDigitalZoom_CT_X(double& value);
  int SetDigitalZoom_CT_X(double value);
  int GetDigitalZoom_CT_Y(double& value);
  int SetDigitalZoom_CT_Y(double value);
  int GetDigitalZoomType(DZ_MODE_STATUS& mode);
  int SetDigitalZoomType(DZ_MODE_STATUS mode);
  int GetFlipMode(FLIP_MODE& mode);
  int SetFlipMode(FLIP_MODE mode);
  int GetEffectMode(EFFECT_MODE& mode);
  int SetEffectMode(EFFECT_MODE mode);
  int GetFlickMode(FLICK_MODE& mode);
  int SetFlickMode(FLICK_MODE mode);
  int RecoverDefaultSetting();

  // ---- UVC properties ---------------------------------------------------
  int GetPropertyValue(CAPTURE_PROPETIES id, long& value, int& automatic);
  int SetPropertyValue(CAPTURE_PROPETIES id, long value, int automatic);
  int GetPropertyRange(CAPTURE_PROPETIES id, long& minimum, long& maximum, long& step, long& defaultValue,
                       long& flags);

  // ---- identity and versions --------------------------------------------
  int GetOptavoCamDeviceName(char* name);
  int GetDeviceHardwareID(char* text);
  void GetDeviceSpeed(_USB_DEVICE_SPEED& speed);
  int GetUniqueSensorID(char* text);
  int GetSensorUID(uint8_t* uid);
  int GetUSBFirmwareVersion(char* text);
  int GetUSBFirmwareVersion(uint8_t* version);
  int GetQAMSFirmwareVersion(char* text);
  int GetSerialNumber(std::string& serial);
  int GetPortNumber();
  int GetCapability();
  int ResetUVC();
  int ReadTimeStamp(uint32_t& frameCount, uint32_t& timeStamp);

  // ---- boot-data headers ------------------------------------------------
  int GetBootdataHeader(OpHeader* header);
  int GetBootdataHeaderV3(OpHeaderV3* header);
  int CheckHeaderVer();
  // The version-3 header for the library's own users: unlike the exported
  // reads, a failed transfer or a header of another version is a failure
  // (-1, logged), never a header of zeros. Relies on the header address of
  // a CheckHeaderVer just before.
  int readHeaderV3(OpHeaderV3& header);

  // ---- profiles ---------------------------------------------------------
  int LoadProfileSetting(const char* json);
  int LoadProfileSettingFromPath(const char* path);
  int SetProfileStreamingConfig();
  int SetProfileControlConfig();

  // ---- on-sensor profile ------------------------------------------------
  int GetOSPProfile(OpSensorProfile* profile);
  int SetOSPProfile(OpSensorProfile profile);
  int CheckOSPProfile();
  int GotoSaveOSPProfile(uint8_t command);
  int GetOSPProfileConfig(std::string& json);

  // ---- firmware ---------------------------------------------------------
  int GotoProgramMode();
  int ClearISPBootdata();
  int ClearISPBootdataDirect(int bus);
  int DownloadBootdata(const char* path);
  int DownloadBootdataDirect(int bus, const char* path);
  int VerifyBootdataDirect(int bus, const char* path);
  int GetBslMode(BSL_MODE& mode);
  int SetBslMode(BSL_MODE mode);
  int FlashQAMSFirmware(const char* path, int option, int skipConnect, int unused);

 private:
  std::mutex sessionMutex_;

  // ---- discovery state --------------------------------------------------
  // Guards the fields below (the list calls run beside the session's calls).
  std::mutex listMutex_;
  std::atomic<int> platformType_{PLATFORM_NONE};
  bool mipiScanDone_ = false;
  std::vector<DeviceInfo> cameraList_;
  std::vector<DeviceInfo> mipiList_;
  std::set<std::string> knownMipiNodes_;
  std::map<std::string, int> intelCameraMap_;
  std::string productNames_[kMaxVideoNumber];
  int i2cBuses_[kMaxVideoNumber];
  std::string i2cSubaddrs_[kMaxVideoNumber];
  std::string subdevices_[kMaxVideoNumber];
  std::string moduleTypes_[kMaxVideoNumber];

  int GetVideoDevices();
  int GetMipiDeviceName();
  int scanImx8mmSubdevices();
  void scanMediaDevice(const std::string& path);
  int UpdateMipiDeviceInformation();
  // GetProductName of the module on an I2C bus at an address (hexadecimal
  // text) with its sub-device, read without touching this object's session.
  static int probeProductName(int bus, const std::string& subaddr, const std::string& subdevice, bool qams,
                              std::string& name);
  // Intel IPU6 boards: camera index of a module by product name and I2C bus,
  // from the camera configuration file; -1 when it is not there.
  int CreateIPUCameraMapFromXML();
  int GetDeviceNameFromIPUCameraMap(const std::string& name, int bus);
  // Tests reach the Intel camera map and hand the session a pipeline.
  friend struct OptavoCamTestPeer;

  // ---- session state ----------------------------------------------------
  uint8_t header_addr = 0x54;
  int deviceFd_ = -1;
  bool isMipi_ = false;
  std::string productName_;
  int selected_dev_idx = -1;
  int i2c_idx = -1;
  std::string i2c_subaddr;
  std::string subdevicePath_;
  std::string devicePath_;
  bool isQAMS_ = false;
  bool shortPacket_ = false;
  bool uyvySeen_ = false;
  FLIP_MODE flipAtOpen_ = FLIP_NORMAL;

  // Forgets the opened camera: every field above back to its value before
  // the first Open (the node must have been closed).
  void resetSession();
  // The session fields that the operations on a bus named by number change,
  // put back when it goes out of scope: such a call leaves an open camera's
  // session as it was.
  struct SavedSession {
    explicit SavedSession(OptavoCam& cam);
    ~SavedSession();
    SavedSession(const SavedSession&) = delete;
    SavedSession& operator=(const SavedSession&) = delete;
    OptavoCam& cam;
    int bus;
    bool mipi;
    bool qams;
    uint8_t headerAddress;
    int headerVersion;
  };
  // Whether the last device list is empty.
  bool listEmpty();

  // The pipeline's elements, taken out of the fields in one step.
  struct PipelineParts {
    GstElement* pipeline = nullptr;
    GstElement* source = nullptr;
    GstElement* appsink = nullptr;
    GstElement* nvmm = nullptr;
    GstElement* cpu = nullptr;
    GstElement* converter = nullptr;
  };
  // Empties the pipeline fields (under the pipeline lock) and hands back
  // what they held.
  PipelineParts takePipeline();
  // Stops nothing; frees a pipeline and its elements.
  static void releasePipeline(const PipelineParts& parts);

  // ---- transports state -------------------------------------------------
  // One control ioctl on the camera's sub-device, opened for the call;
  // failures are logged for the calling method.
  int subdeviceControl(unsigned long request, v4l2_control& control, const char* function, int line);

  // ---- capture pipeline -------------------------------------------------
  // Guards the fields of this section: the frame pull reads them beside the
  // calls that build and close the pipeline (which also hold the handle's
  // lock, so they read them without this one).
  std::mutex pipelineMutex_;
  GstElement* pipeline_ = nullptr;
  GstElement* source_ = nullptr;
  GstElement* appsink_ = nullptr;
  GstElement* nvvidconvNvmm_ = nullptr;
  GstElement* nvvidconvCpu_ = nullptr;
  GstElement* converter_ = nullptr;
  // The last state query's answers: written by the pull only when they
  // change, so they are atomic for its check.
  std::atomic<GstState> state_{GST_STATE_VOID_PENDING};
  std::atomic<GstState> pendingState_{GST_STATE_VOID_PENDING};
  std::atomic<GstStateChangeReturn> lastStateChange_{GST_STATE_CHANGE_FAILURE};
  OpFormat currentFormat_{};
  // What a pull needs of the running pipeline, with references of its own:
  // a pull takes one shared reference to it, so that a pipeline closed
  // meanwhile stays valid until the pull returns. Empty without a pipeline.
  struct PullTarget {
    optavo::GstRef<GstElement> pipeline;
    optavo::GstRef<GstElement> appsink;
    OpFormat format;
  };
  std::shared_ptr<const PullTarget> pullTarget_;

  // Building blocks of the pipelines. The Jetson source also makes the two
  // converters its chain needs (left empty on other sources).
  optavo::GstRef<GstElement> CreateSourceElement(const OpFormat& format, optavo::GstRef<GstElement>& nvmm,
                                                 optavo::GstRef<GstElement>& cpu);
  optavo::GstRef<GstElement> CreateJetsonSource(const OpFormat& format, optavo::GstRef<GstElement>& nvmm,
                                                optavo::GstRef<GstElement>& cpu);
  optavo::GstRef<GstElement> CreateIntelSource();
  static optavo::GstRef<GstCaps> CreateCaps(const OpFormat& format);
  static const char* GetFormatString(OP_IMAGE_FORMAT format);
  void SetElementProperties(GstElement* source, GstElement* appsink);
  // Stores a built pipeline in the fields above: elements inside the
  // pipeline are borrowed from it, the others keep their own reference.
  void keepPipeline(optavo::GstRef<GstElement>& pipeline, optavo::GstRef<GstElement>& source,
                    optavo::GstRef<GstElement>& appsink, optavo::GstRef<GstElement>& nvmm,
                    optavo::GstRef<GstElement>& cpu, optavo::GstRef<GstElement>& converter,
                    const OpFormat& format);
  // Links the kept pipeline's chain (the first pair through `filter` when
  // given), starts it and waits for the camera; 0, or -1 when it does not
  // start (a failed state change, or an error on its bus).
  int linkAndPlay(const std::vector<GstElement*>& chain, GstCaps* filter);
  // State query and sample pull shared by both pulls; 1 when a sample was
  // pulled (and `format` is the pipeline's), else the capture result code.
  // Lines are logged for `caller`.
  int pullSample(uint16_t timeoutMs, optavo::GstRef<GstSample>& sample, OpFormat& format, const char* caller);
  // A pull that met an exception closes the camera.
  void closeAfterFailedPull();

  // ---- identity ---------------------------------------------------------
  uint16_t fuseWords_[8] = {};

  // ---- boot-data headers ------------------------------------------------
  int headerVersion_ = -1;  // version byte found by the last CheckHeaderVer

  // ---- profiles ---------------------------------------------------------
  // The streaming part of a loaded profile.
  struct CameraProfile {
    int Width = 0;
    int Height = 0;
    int Framerate = 0;
    std::string PixelFormat;
    OP_IMAGE_FORMAT Format = OP_FORMAT_NONE;  // derived from PixelFormat
  };
  // The loaded profile's header.
  struct OpProfiles {
    std::string ProfileName;
    std::string GenerateDate;
    std::string ProductName;
    std::string UID;
    std::string ControlMode;
    CameraProfile Camera;
  };
  // Control values of a profile driven through the UVC properties.
  struct UvcProfileValues {
    int64_t Exposure = 0;  // the full unsigned 32-bit range of the on-sensor profile
    int Gain = 0, Temperature = 0, Zoom = 0, Pan = 0, Tilt = 0;
    int Brightness = 0, Contrast = 0, Saturation = 0, Sharpness = 0, Gamma = 0;
    bool Exp_Auto = false;
    bool WB_Auto = false;
  };
  // Control values of a profile driven through the ISP controls.
  struct IspProfileValues {
    double ZoomTarget = 0, Zoom_CTX = 0, Zoom_CTY = 0, Brightness = 0, Backlight_Compensation = 0;
    double Contrast = 0, Saturation = 0, Sharpness = 0, Gamma = 0, Denoise = 0;
    int64_t AE_EXP_TIME = 0;  // as Exposure
    int AE_EXP_GAIN = 0, AWB_TEMP = 0, Flip_Mode = 0, Effect_Mode = 0;
    int AE_EXP_MODE = 0, Jpeg_Qual = 0, Flick_Mode = 0;
    bool AWB_MODE = false;
  };
  OpProfiles profiles_;
  UvcProfileValues uvcProfile_;
  IspProfileValues ispProfile_;
  // Parses a profile document and, when every member is there with its
  // type, takes it as the loaded profile. Throws on any fault.
  void loadProfileText(const std::string& text, bool requireUid);
  void applyIspProfile();
  void applyUvcProfile();

  // ---- on-sensor profile --------------------------------------------------
  // Where the profile lies after the boot data: the header storage's base
  // I2C address and the offset in its 128 KiB (64 KiB per address).
  struct OspPlace {
    uint8_t base = 0;
    uint32_t offset = 0;
  };
  // The place named by the version-3 header; false when the header cannot
  // be read or the place is outside the storage.
  bool ospPlaceAfterBootdata(OspPlace& place, size_t length);
  // Transfers at that place, split where the storage needs it (pages on a
  // write, the 64 KiB halves on both).
  int ospReadAfterBootdata(const OspPlace& place, uint8_t* data, size_t length);
  int ospWriteAfterBootdata(const OspPlace& place, const uint8_t* data, size_t length);

  // ---- firmware ---------------------------------------------------------
  // How one boot-loader packet exchange ended.
  enum class BslResult { Ok, WriteFailed, StatusReadFailed, StatusError, ReplyReadFailed };
  // CRC of the boot loader over `length` bytes, least significant byte first
  // into out[0..3]; returns 0.
  static int CRC32(uint32_t length, const uint8_t* in, uint8_t* out);
  // Sends a boot-loader packet to the module and reads its status byte and,
  // when the status is 0 and `reply` is given, its 9-byte reply. A non-zero
  // status has been reported by BSL_Pack::check_pack.
  BslResult bslExchange(uint8_t address, const std::vector<uint8_t>& packet, uint8_t& status, uint8_t* reply,
                        unsigned waitBeforeStatusMs = 0);
  // One exchange as a step of a longer sequence: logs how it failed, in the
  // step's words and for the calling method; true when it went through.
  bool bslStep(uint8_t address, const std::vector<uint8_t>& packet, uint8_t& status, uint8_t* reply,
               const optavo::BslStepTexts& texts, const char* function, int line,
               unsigned waitBeforeStatusMs = 0);
  // Reads a boot-data image for the EEPROM (at most its two 64 KiB halves);
  // false, logged for the calling method, when it is empty or too large.
  bool loadEepromImage(const char* path, const char* emptyText, std::vector<uint8_t>& image,
                       const char* function, int line);
  static bool bslStepPassed(BslResult result, uint8_t status, const optavo::BslStepTexts& texts,
                            const char* function, int line);
  // Session state of the operations that work on an i2c-dev bus directly.
  void setDirectState(int bus);
  // EEPROM of an AP1302 camera: pages of the image from offset 0.
  int writeEepromImage(const std::vector<uint8_t>& image, bool checkEachPage);
  int readEepromPage(size_t offset, uint8_t* data, size_t length);
  // Checksums of the header in the EEPROM, computed from its bytes 0-122.
  int headerChecksums(uint16_t& fixed, uint16_t& total);
  int rewriteHeaderChecksums();
  int eraseEeprom();
  int clearQamsBootdata();
  int downloadQamsBootdata(const char* path);
  int downloadAp1302Bootdata(const char* path);
  int writeFuseId();
  int setBslModeMipi(BSL_MODE mode);
  friend struct FirmwareTestAccess;
};
