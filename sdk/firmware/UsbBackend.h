// The libusb calls of the USB-controller access layer, behind one small
// interface. The shipping library uses LibusbBackend, which calls libusb-1.0
// directly; tests install a simulated USB controller in its place, so the
// layer and the download procedures above it run unchanged.
//
// Devices and handles keep libusb's own opaque types; a backend hands out
// pointers of its own making and only ever gets them back. Results follow
// libusb: bytes transferred or 0 on success, a negative LIBUSB_ERROR code on
// failure.
#pragma once

#include <sys/types.h>

#include <cstdint>

struct libusb_device;
struct libusb_device_handle;
struct libusb_config_descriptor;

namespace optavo {

// The USB device descriptor, field by field.
struct UsbDeviceDescriptor {
  uint8_t bLength = 0;
  uint8_t bDescriptorType = 0;
  uint16_t bcdUSB = 0;
  uint8_t bDeviceClass = 0;
  uint8_t bDeviceSubClass = 0;
  uint8_t bDeviceProtocol = 0;
  uint8_t bMaxPacketSize0 = 0;
  uint16_t idVendor = 0;
  uint16_t idProduct = 0;
  uint16_t bcdDevice = 0;
  uint8_t iManufacturer = 0;
  uint8_t iProduct = 0;
  uint8_t iSerialNumber = 0;
  uint8_t bNumConfigurations = 0;
};

class UsbBackend {
 public:
  virtual ~UsbBackend() = default;

  // Library set-up on the default context.
  virtual int init() = 0;
  virtual void exit() = 0;

  // Enumeration: a NULL-terminated list of referenced devices; the count or
  // a negative error. freeDeviceList drops the list (and the references when
  // unref is non-zero).
  virtual ssize_t getDeviceList(libusb_device*** list) = 0;
  virtual void freeDeviceList(libusb_device** list, int unref) = 0;
  virtual int getDeviceDescriptor(libusb_device* device, UsbDeviceDescriptor* descriptor) = 0;
  virtual uint8_t getBusNumber(libusb_device* device) = 0;
  virtual uint8_t getDeviceAddress(libusb_device* device) = 0;

  // Handles.
  virtual int open(libusb_device* device, libusb_device_handle** handle) = 0;
  virtual libusb_device_handle* openDeviceWithVidPid(uint16_t vendorId, uint16_t productId) = 0;
  virtual void close(libusb_device_handle* handle) = 0;
  virtual libusb_device* getDevice(libusb_device_handle* handle) = 0;

  // Transfers.
  virtual int controlTransfer(libusb_device_handle* handle, uint8_t requestType, uint8_t request,
                              uint16_t value, uint16_t index, unsigned char* data, uint16_t length,
                              unsigned int timeoutMs) = 0;
  virtual int bulkTransfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                           int length, int* transferred, unsigned int timeoutMs) = 0;
  virtual int interruptTransfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                                int length, int* transferred, unsigned int timeoutMs) = 0;

  // Configuration, interfaces and kernel drivers.
  virtual int getMaxPacketSize(libusb_device* device, unsigned char endpoint) = 0;
  virtual int getMaxIsoPacketSize(libusb_device* device, unsigned char endpoint) = 0;
  virtual int getConfiguration(libusb_device_handle* handle, int* configuration) = 0;
  virtual int setConfiguration(libusb_device_handle* handle, int configuration) = 0;
  virtual int claimInterface(libusb_device_handle* handle, int interface) = 0;
  virtual int releaseInterface(libusb_device_handle* handle, int interface) = 0;
  virtual int setInterfaceAltSetting(libusb_device_handle* handle, int interface, int altSetting) = 0;
  virtual int clearHalt(libusb_device_handle* handle, unsigned char endpoint) = 0;
  virtual int resetDevice(libusb_device_handle* handle) = 0;
  virtual int kernelDriverActive(libusb_device_handle* handle, int interface) = 0;
  virtual int detachKernelDriver(libusb_device_handle* handle, int interface) = 0;
  virtual int attachKernelDriver(libusb_device_handle* handle, int interface) = 0;

  // Descriptors. Configuration descriptors are made by the backend and given
  // back to it to free.
  virtual int getActiveConfigDescriptor(libusb_device* device, libusb_config_descriptor** config) = 0;
  virtual int getConfigDescriptor(libusb_device* device, uint8_t index,
                                  libusb_config_descriptor** config) = 0;
  virtual int getConfigDescriptorByValue(libusb_device* device, uint8_t value,
                                         libusb_config_descriptor** config) = 0;
  virtual void freeConfigDescriptor(libusb_config_descriptor* config) = 0;
  virtual int getStringDescriptorAscii(libusb_device_handle* handle, uint8_t index, unsigned char* data,
                                       int length) = 0;
  virtual int getDescriptor(libusb_device_handle* handle, uint8_t type, uint8_t index, unsigned char* data,
                            int length) = 0;
  virtual int getStringDescriptor(libusb_device_handle* handle, uint8_t index, uint16_t languageId,
                                  unsigned char* data, int length) = 0;
};

// The backend that calls libusb-1.0.
UsbBackend& libusbBackend();

}  // namespace optavo
