// Portable: standard library only (the posix backend and the Windows COM server both use it).
//
// The device-information service over a device file: an INI file (read with the reader of
// profile_reader.h) with a section per device identifier, whose keys are the service's keys
// with their dollar signs:
//   [Service]
//   CurrentDevice=Tarnwick#M100
//   [#Tarnwick#M100]
//   $HelpDir$=/opt/vistane/help/m100
//   [#Tarnwick]
//   $DefLangAbbrev$=en
//   [*]
//   $TargetDir$=/opt/vistane
//
// A query for device D and key K answers from the first of these sections that holds K: D
// itself, D less its last "#part", and so on down to the maker alone, then [*]. Sections are
// matched without regard to case, as every INI name. Each query takes one version of the file
// from the service's opener: by default the file is read anew for every query (ReadProfileText);
// the posix layer hands in its kept parses, which see every change under its freshness rule and
// keep the answers of their version (IProfileText::RecallDeviceValue). Either way a changed
// file counts from the next query on. Values are returned whole (no
// 259-character cut: that belongs to the link databases' reads).
//
// The object (CreateDeviceFileService) has the slot layout of base/com.h:
//   entry 7  (current device): S_OK and the value CurrentDevice of [Service], or an empty text
//            when the file, the section or the value is missing; E_POINTER for a null out.
//   entry 19 (value query): S_OK and the value (possibly empty) when a section holds K.
//            Otherwise a negative status and a null value: E_INVALIDARG for a null or empty D
//            or K, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) (0x80070002) when the file cannot
//            be read, HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE) (0x800700DF) when the opener
//            refuses it for its size, E_FAIL when no section holds K; E_POINTER for a null out.
//   QueryInterface answers IUnknown and the service's interface; AddRef and Release count
//   references (the object is freed at 0); every other slot answers E_NOTIMPL.
//   No exception leaves an entry: running out of memory inside one answers E_OUTOFMEMORY,
//   any other failure E_FAIL (base/com_object.h).
// Texts pass between UTF-16 and the file's bytes with the platform's ANSI conversion.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/com.h"
#include "base/wide_strings.h"
#include "profile_reader.h"

namespace kavro::service {

// One version of a profile file's text and the reads the service makes of it.
class IProfileText {
public:
    virtual ~IProfileText() = default;
    // FindProfileValue's answer on this text.
    virtual std::optional<std::string> Find(std::string_view section, std::string_view key) = 0;
    // ListProfileSections' answer on this text.
    virtual std::vector<std::string> Sections() = 0;
    // CDeviceFile::Lookup's answer on this text: the value of `key` in the first section of
    // the lookup order of `deviceId` that holds it (CDeviceFile::LookupOrder). By default one
    // Find per section of the order; a text with an index of its own may answer the same in
    // one pass over the identifier (an identifier of 50,000 parts has 50,000 sections in its
    // order, and a Find costs a pass over each name it is given).
    virtual std::optional<std::string> FindForDevice(std::string_view deviceId,
                                                     std::string_view key);

    // The service's answers to its value queries, kept with this version in the form the
    // service hands them out, so that a question asked again of the same version costs no
    // conversion. A question is the identifier and the key exactly as the caller gave them.
    // A text that keeps nothing (the default, as a file read anew) recalls nothing.
    //   RecallDeviceValue: kUnknown when no answer of the question is kept; kNone when the
    //     kept answer is that no section holds the key; kValue with *value a new BSTR of the
    //     kept value, from `strings` (null when memory runs out).
    //   KeepDeviceValue: keeps an answer (nothing: no section holds the key), as far as the
    //     text's bounds allow; never fails.
    enum class Recalled { kUnknown, kNone, kValue };
    virtual Recalled RecallDeviceValue(std::u16string_view deviceId, std::u16string_view key,
                                       platform::IWideStrings& strings, platform::BSTR* value);
    virtual void KeepDeviceValue(std::u16string_view deviceId, std::u16string_view key,
                                 std::optional<std::u16string_view> value);
};

// Gives the current version of the file at `path`; null when it cannot be read (*tooLarge set
// when that is because of its size).
using ProfileOpener = std::shared_ptr<IProfileText> (*)(const std::string& path, bool* tooLarge);

// The default opener: reads the file anew (ReadProfileFile; *tooLarge set for a file above
// kMaxProfileBytes).
std::shared_ptr<IProfileText> ReadProfileText(const std::string& path, bool* tooLarge);
// The same, comparing names with `equal` (profile_reader.h) instead of the UTF-8 folding: for
// an opener of a system whose ANSI text is in another code page.
std::shared_ptr<IProfileText> ReadProfileTextComparing(const std::string& path, bool* tooLarge,
                                                       NameEquality equal);

class CDeviceFile {
public:
    explicit CDeviceFile(std::string path, ProfileOpener opener = ReadProfileText)
        : m_strPath(std::move(path)), m_pOpener(opener) {}

    // The sections a query for `deviceId` tries, in order.
    //   LookupOrder("#Tarnwick#M100#X") -> #Tarnwick#M100#X, #Tarnwick#M100, #Tarnwick, *
    // Empty for an empty identifier.
    static std::vector<std::string> LookupOrder(std::string_view deviceId);

    // False when the file cannot be read.
    bool Readable() const;
    // The value of `key` for `deviceId` by the lookup order, or nothing.
    std::optional<std::string> Lookup(std::string_view deviceId, std::string_view key) const;
    // CurrentDevice of [Service], or "".
    std::string CurrentDevice() const;
    // The device sections of the file ([Service] and [*] left out), in file order.
    std::vector<std::string> Devices() const;

    const std::string& Path() const { return m_strPath; }
    // The current version of the file, or null (see ProfileOpener).
    std::shared_ptr<IProfileText> Open(bool* tooLarge = nullptr) const;
    // Lookup on a version from Open.
    static std::optional<std::string> Lookup(IProfileText& text, std::string_view deviceId,
                                             std::string_view key);

private:
    std::string m_strPath;
    ProfileOpener m_pOpener;
};

// A new service object over the device file at `path` (a path of the local file system),
// holding one reference; null when memory runs out. `strings` (the platform) allocates the
// strings it hands out and converts texts; it must outlive the object.
platform::IDeviceInfoService* CreateDeviceFileService(platform::IWideStrings& strings,
                                                      std::string path,
                                                      ProfileOpener opener = ReadProfileText);

}  // namespace kavro::service
