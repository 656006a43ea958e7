// The access layer's backend over libusb-1.0, on libusb's default context.
#include <libusb.h>

#include "firmware/UsbBackend.h"

namespace optavo {

namespace {

// Passes the UsbBackend calls on to libusb-1.0 nearly one to one, with nullptr as the context
// wherever libusb asks for one. The class keeps no state, so libusb's own order of calls falls to
// the caller: init() before enumerating or opening, an open handle before transfers, a claimed
// interface before bulk or interrupt transfers, and exit() last. Results and error codes go back
// unchanged. getDeviceDescriptor() alone does more, copying libusb's struct into the layer's own.
// libusbBackend() hands out the one shared instance.
class LibusbBackend final : public UsbBackend {
 public:
  // libusb counts references on the default context, so each successful init() needs its own
  // exit().
  int init() override { return libusb_init(nullptr); }
  void exit() override { libusb_exit(nullptr); }

  // On success the caller owns the list and has to return it through freeDeviceList(). An opened
  // handle holds its own reference to its device, so the list can be dropped with unref set once
  // the wanted device is open.
  ssize_t getDeviceList(libusb_device*** list) override { return libusb_get_device_list(nullptr, list); }
  void freeDeviceList(libusb_device** list, int unref) override { libusb_free_device_list(list, unref); }

  // Reads into a local struct first, so *out keeps its old content when libusb reports an error.
  // The copy goes by field because the two structs are separate types whose layouts need not
  // match.
  int getDeviceDescriptor(libusb_device* device, UsbDeviceDescriptor* out) override {
    libusb_device_descriptor d{};
    int r = libusb_get_device_descriptor(device, &d);
    if (r != LIBUSB_SUCCESS) return r;
    out->bLength = d.bLength;
    out->bDescriptorType = d.bDescriptorType;
    out->bcdUSB = d.bcdUSB;
    out->bDeviceClass = d.bDeviceClass;
    out->bDeviceSubClass = d.bDeviceSubClass;
    out->bDeviceProtocol = d.bDeviceProtocol;
    out->bMaxPacketSize0 = d.bMaxPacketSize0;
    out->idVendor = d.idVendor;
    out->idProduct = d.idProduct;
    out->bcdDevice = d.bcdDevice;
    out->iManufacturer = d.iManufacturer;
    out->iProduct = d.iProduct;
    out->iSerialNumber = d.iSerialNumber;
    out->bNumConfigurations = d.bNumConfigurations;
    return r;
  }
  uint8_t getBusNumber(libusb_device* device) override { return libusb_get_bus_number(device); }
  uint8_t getDeviceAddress(libusb_device* device) override { return libusb_get_device_address(device); }

  int open(libusb_device* device, libusb_device_handle** handle) override {
    return libusb_open(device, handle);
  }
  // Gives the first device that matches, so two identical cameras can't be told apart this way.
  // Null stands for both "not found" and "could not open", with no error code to tell which.
  libusb_device_handle* openDeviceWithVidPid(uint16_t vendorId, uint16_t productId) override {
    return libusb_open_device_with_vid_pid(nullptr, vendorId, productId);
  }
  void close(libusb_device_handle* handle) override { libusb_close(handle); }
  // Takes no new reference: the device pointer holds only as long as the handle stays open.
  libusb_device* getDevice(libusb_device_handle* handle) override { return libusb_get_device(handle); }

  // Bit 7 of requestType sets the direction: with 0x80 set, data is filled by the device,
  // otherwise it is sent. The result is the byte count, and a timeout of 0 waits without limit.
  int controlTransfer(libusb_device_handle* handle, uint8_t requestType, uint8_t request, uint16_t value,
                      uint16_t index, unsigned char* data, uint16_t length, unsigned int timeoutMs) override {
    return libusb_control_transfer(handle, requestType, request, value, index, data, length, timeoutMs);
  }
  // Unlike a control transfer, success is 0 and the byte count comes in *transferred. That count
  // can be above zero after a timeout too, so it has to be looked at before sending the data
  // again.
  int bulkTransfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data, int length,
                   int* transferred, unsigned int timeoutMs) override {
    return libusb_bulk_transfer(handle, endpoint, data, length, transferred, timeoutMs);
  }
  int interruptTransfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data, int length,
                        int* transferred, unsigned int timeoutMs) override {
    return libusb_interrupt_transfer(handle, endpoint, data, length, transferred, timeoutMs);
  }

  int getMaxPacketSize(libusb_device* device, unsigned char endpoint) override {
    return libusb_get_max_packet_size(device, endpoint);
  }
  int getMaxIsoPacketSize(libusb_device* device, unsigned char endpoint) override {
    return libusb_get_max_iso_packet_size(device, endpoint);
  }
  int getConfiguration(libusb_device_handle* handle, int* configuration) override {
    return libusb_get_configuration(handle, configuration);
  }
  int setConfiguration(libusb_device_handle* handle, int configuration) override {
    return libusb_set_configuration(handle, configuration);
  }
  int claimInterface(libusb_device_handle* handle, int interface) override {
    return libusb_claim_interface(handle, interface);
  }
  int releaseInterface(libusb_device_handle* handle, int interface) override {
    return libusb_release_interface(handle, interface);
  }
  int setInterfaceAltSetting(libusb_device_handle* handle, int interface, int altSetting) override {
    return libusb_set_interface_alt_setting(handle, interface, altSetting);
  }
  int clearHalt(libusb_device_handle* handle, unsigned char endpoint) override {
    return libusb_clear_halt(handle, endpoint);
  }
  // LIBUSB_ERROR_NOT_FOUND here means that the device has to be found again; the old handle is
  // then only good for closing.
  int resetDevice(libusb_device_handle* handle) override { return libusb_reset_device(handle); }
  int kernelDriverActive(libusb_device_handle* handle, int interface) override {
    return libusb_kernel_driver_active(handle, interface);
  }
  int detachKernelDriver(libusb_device_handle* handle, int interface) override {
    return libusb_detach_kernel_driver(handle, interface);
  }
  int attachKernelDriver(libusb_device_handle* handle, int interface) override {
    return libusb_attach_kernel_driver(handle, interface);
  }

  int getActiveConfigDescriptor(libusb_device* device, libusb_config_descriptor** config) override {
    return libusb_get_active_config_descriptor(device, config);
  }
  int getConfigDescriptor(libusb_device* device, uint8_t index, libusb_config_descriptor** config) override {
    return libusb_get_config_descriptor(device, index, config);
  }
  // Selects by the configuration's bConfigurationValue, while getConfigDescriptor() takes a
  // zero-based index; the two numbers often differ.
  int getConfigDescriptorByValue(libusb_device* device, uint8_t value,
                                 libusb_config_descriptor** config) override {
    return libusb_get_config_descriptor_by_value(device, value, config);
  }
  void freeConfigDescriptor(libusb_config_descriptor* config) override {
    libusb_free_config_descriptor(config);
  }
  int getStringDescriptorAscii(libusb_device_handle* handle, uint8_t index, unsigned char* data,
                               int length) override {
    return libusb_get_string_descriptor_ascii(handle, index, data, length);
  }
  int getDescriptor(libusb_device_handle* handle, uint8_t type, uint8_t index, unsigned char* data,
                    int length) override {
    return libusb_get_descriptor(handle, type, index, data, length);
  }
  // Delivers the raw descriptor, a two-byte head followed by UTF-16LE text, whereas
  // getStringDescriptorAscii() converts to ASCII and ends the text with a NUL.
  int getStringDescriptor(libusb_device_handle* handle, uint8_t index, uint16_t languageId,
                          unsigned char* data, int length) override {
    return libusb_get_string_descriptor(handle, index, languageId, data, length);
  }
};

}  // namespace

UsbBackend& libusbBackend() {
  // Built on the first call, which C++ makes thread-safe, and kept until the program ends. Callers
  // never delete it, and getting it does not run init().
  static LibusbBackend backend;
  return backend;
}

}  // namespace optavo
