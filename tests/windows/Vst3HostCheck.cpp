// A host in miniature for the VST3 module: it loads PELK.vst3 the way a VST3
// host does, checks what the factory publishes, creates, connects and runs the
// plug-in in stereo and in mono, and then meets its mixer panel as REAPER does.
// Built with MinGW and run under Wine for the Windows module
// (tools/test-windows.sh), and natively for the Linux module (ctest).
//
//     pelk_vst3_host_check <path to PELK.vst3 bundle or module file>
//
// Prints one line per failed check and closes with "N passed, N failed"; exits
// non-zero when anything failed.

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include "../support/ReaperHostSide.h"
#include "../support/Vst3Block.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <mutex>
#include <thread>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#if defined(_WIN32)
 #include <windows.h>
#else
 #include <dlfcn.h>
 #include <sys/stat.h>
#endif

using namespace Steinberg;

// The SDK's interfaces are COM-style: objects are released through release(),
// never deleted through an interface, so they have no virtual destructors.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace Steinberg::Vst
{
    // The SDK headers only declare each interface's iid, so these lines supply the definitions
    // that the linker needs for the queries and the HostObject types below. They stand in
    // Steinberg::Vst because a static member has to be defined in a namespace that encloses its
    // class.
    DEF_CLASS_IID (IComponent)
    DEF_CLASS_IID (IAudioProcessor)
    DEF_CLASS_IID (IEditController)
    DEF_CLASS_IID (IComponentHandler)
    DEF_CLASS_IID (IConnectionPoint)
    DEF_CLASS_IID (IHostApplication)
    DEF_CLASS_IID (IParameterChanges)
    DEF_CLASS_IID (IParamValueQueue)
}

namespace
{
    //==========================================================================
    int passed = 0, failed = 0;

    // Counts the result and hands it back, so a caller can both report a condition and guard on
    // it, as in "if (! check (...)) return;". The text states what should hold, and is printed
    // only when it does not.
    bool check (bool ok, const std::string& what)
    {
        if (ok)
            ++passed;
        else
        {
            ++failed;
            std::printf ("FAILED: %s\n", what.c_str());
        }

        return ok;
    }

    std::string quoted (const std::string& s) { return "\"" + s + "\""; }

    // For the fixed-size 8-bit fields of the factory's structs. A field filled to its last byte
    // may have no closing zero, so the length is capped at N: four characters in a char8[4] give
    // four, without reading on.
    template <size_t N>
    std::string text (const char8 (&chars)[N]) { return std::string (chars, strnlen (chars, N)); }

    // For UTF-16 names. The parameter is really a pointer, so the bound of 128 is written out in
    // the loop. Characters from 128 up turn into '?', so a title with an accent never equals its
    // UTF-8 spelling in a comparison.
    std::string text (const Vst::String128 chars)
    {
        std::string s;
        for (int i = 0; i < 128 && chars[i] != 0; ++i)
            s += chars[i] < 128 ? (char) chars[i] : '?';
        return s;
    }

    //==========================================================================
    // The host's side of the conversation: objects the plug-in may call back.
    // They live on the stack for the whole run, so counting references is moot.
    template <typename Interface>
    struct HostObject : Interface
    {
        // Grants only FUnknown and the one interface the object implements. The pointer is given
        // without counting a reference, which fits addRef and release below.
        tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
        {
            if (FUnknownPrivate::iidEqual (wanted, FUnknown::iid) || FUnknownPrivate::iidEqual (wanted, Interface::iid))
            {
                *obj = static_cast<Interface*> (this);
                return kResultOk;
            }

            *obj = nullptr;
            // The result pointer is cleared before refusing, so a caller that looks at the pointer
            // instead of the return code also sees that it got nothing.
            return kNoInterface;
        }

        // The count stays at 1 whatever the plug-in does, and release never deletes. The owner's
        // scope alone ends the object's life, so it has to outlast every pointer the plug-in keeps
        // to it.
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
    };

    // REAPER's host object, handed out by the host application for REAPER's
    // identifier (tests/support/ReaperHostSide.h).
    reaper_host::Host reaperHost;

    // Instance passes the same host object to the component and to the controller, so both halves
    // can ask it for the extra identifier. That identifier is tried first, and everything else
    // falls through to the base class.
    struct HostApplication : HostObject<Vst::IHostApplication>
    {
        tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
        {
            // The pointer handed out is to a global, not to a part of this object, so it stays
            // valid after the Instance that owns this host application is gone.
            if (FUnknownPrivate::iidEqual (wanted, reaper_host::hostIid))
            {
                *obj = &reaperHost;
                return kResultOk;
            }

            return HostObject<Vst::IHostApplication>::queryInterface (wanted, obj);
        }

        tresult PLUGIN_API getName (Vst::String128 name) override
        {
            const char* ours = "PELK test host";
            // The loop runs to strlen inclusive so that the closing zero is copied too: 14
            // characters and the zero fill 15 of the 128 places. Each char is widened to the
            // 16-bit TChar on the way.
            for (size_t i = 0; i <= std::strlen (ours); ++i)
                name[i] = (Vst::TChar) ours[i];
            return kResultOk;
        }

        tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
        {
            *obj = nullptr;
            // This host makes no objects for the plug-in, such as the messages its two halves
            // could exchange, so the plug-in has to get through the whole run without them.
            return kResultFalse;
        }
    };

    struct ComponentHandler : HostObject<Vst::IComponentHandler>
    {
        int32 restartFlags = 0;

        /** The edits the plug-in reported, in order, from whatever thread. */
        struct Edit
        {
            char kind; // 'b'egin, 'p'erform, 'e'nd
            Vst::ParamID id;
            // Only a 'p' entry carries a real value; begin and end are recorded with 0.0.
            Vst::ParamValue value;
        };

        // Guards edits: the plug-in may report from its own message thread while the main thread
        // is collecting in editsAfter.
        std::mutex lock;
        std::vector<Edit> edits;

        void record (char kind, Vst::ParamID id, Vst::ParamValue value)
        {
            const std::lock_guard<std::mutex> g (lock);
            edits.push_back ({ kind, id, value });
        }

        // Swaps the list for an empty one under the lock, so each edit is handed out once, and
        // joining the batches of successive calls keeps the order in which the edits came.
        std::vector<Edit> taken()
        {
            const std::lock_guard<std::mutex> g (lock);
            return std::exchange (edits, {});
        }

        tresult PLUGIN_API beginEdit (Vst::ParamID id) override { record ('b', id, 0.0); return kResultOk; }
        tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue v) override { record ('p', id, v); return kResultOk; }
        tresult PLUGIN_API endEdit (Vst::ParamID id) override { record ('e', id, 0.0); return kResultOk; }
        tresult PLUGIN_API restartComponent (int32 flags) override
        {
            restartFlags |= flags;
            return kResultOk;
        }
    };

    /** The component's state on its way to the controller, as a host passes it. */
    struct MemoryStream : HostObject<IBStream>
    {
        std::vector<char> bytes;
        int64 position = 0;

        tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
        {
            // Gives what is left when more is asked for: with 100 bytes and the position at 90, a
            // read of 32 yields 10, and the next yields 0. Both still answer kResultOk, so the
            // reader has to look at numBytesRead to notice the end.
            const auto n = (int32) std::max<int64> (0, std::min<int64> (numBytes, (int64) bytes.size() - position));
            std::memcpy (buffer, bytes.data() + position, (size_t) n);
            position += n;
            if (numBytesRead != nullptr)
                *numBytesRead = n;
            return kResultOk;
        }

        tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
        {
            // Grows the buffer only when the write passes its end: 10 bytes with the position at 8
            // and 4 more to write become 12. A write that ends earlier overwrites in place and
            // keeps what follows. After a seek past the end, resize fills the gap with zeros.
            if ((int64) bytes.size() < position + numBytes)
                bytes.resize ((size_t) (position + numBytes));
            std::memcpy (bytes.data() + position, buffer, (size_t) numBytes);
            position += numBytes;
            if (numBytesWritten != nullptr)
                *numBytesWritten = numBytes;
            return kResultOk;
        }

        tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
        {
            // Any mode other than "current" and "end" counts from the start. With 100 bytes, -10
            // from the end lands on 90.
            const int64 base = mode == kIBSeekCur ? position : mode == kIBSeekEnd ? (int64) bytes.size() : 0;
            // A target before the start is refused while position is still untouched, so a failed
            // seek leaves the stream where it was. A target past the end is accepted.
            if (base + pos < 0)
                return kResultFalse;
            position = base + pos;
            if (result != nullptr)
                *result = position;
            return kResultOk;
        }

        tresult PLUGIN_API tell (int64* pos) override
        {
            *pos = position;
            return kResultOk;
        }
    };

    /** One parameter's new value at the start of a block. */
    struct ValueQueue : HostObject<Vst::IParamValueQueue>
    {
        Vst::ParamID id = 0;
        Vst::ParamValue value = 0;

        Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        int32 PLUGIN_API getPointCount() override { return 1; }
        // The one point sits at offset 0, so the value holds from the block's first sample. Any
        // other index is refused, in line with the point count of 1. The value is normalised, 0 to
        // 1, as VST3 parameters are.
        tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& v) override
        {
            if (index != 0)
                return kResultFalse;
            sampleOffset = 0;
            v = value;
            return kResultOk;
        }
        // The plug-in only reads these queues; it cannot add points to the host's input.
        tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }
    };

    struct ParameterChanges : HostObject<Vst::IParameterChanges>
    {
        // Left empty, the object stands for a block without changes, which is how process and the
        // click test use it. Fill it before processing starts: getParameterData hands out pointers
        // into this vector, and resizing would leave them dangling.
        std::vector<ValueQueue> queues;

        int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }
        Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
        {
            return index >= 0 && index < (int32) queues.size() ? &queues[(size_t) index] : nullptr;
        }
        Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }
    };

    //==========================================================================
    /** The module as a host loads it: the library, its entry and exit calls and
        its factory. */
    class Module
    {
    public:
        // Takes either the bundle's folder or the module file itself; only a folder is extended to
        // the binary inside it. A failed load is recorded but does not throw: library stays null,
        // symbol then finds nothing, and enter returns false.
        explicit Module (std::string path)
        {
           #if defined(_WIN32)
            const auto attributes = GetFileAttributesA (path.c_str());
            // A missing path is ruled out first, because INVALID_FILE_ATTRIBUTES has every bit set
            // and would pass the directory test. A bundle C:\x\PELK.vst3 becomes
            // C:\x\PELK.vst3\Contents\x86_64-win\PELK.vst3. For a bare name find_last_of returns
            // npos, and npos + 1 wraps to 0, so the whole name is used.
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                path += "\\Contents\\x86_64-win\\" + path.substr (path.find_last_of ("/\\") + 1);

            library = LoadLibraryA (path.c_str());
           #else
            struct stat info {};
            // The 6 is the slash plus the five characters of ".vst3". For /tmp/PELK.vst3 the
            // length is 14 and the last slash is at 4, so 14 - 4 - 6 leaves the four letters of
            // PELK, and the file is Contents/x86_64-linux/PELK.so. The bundle's name therefore has
            // to end in a five-character extension, with no slash after it.
            if (stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode))
                path += "/Contents/x86_64-linux/" + path.substr (path.find_last_of ('/') + 1, path.size() - path.find_last_of ('/') - 6) + ".so";

            // RTLD_NOW makes an unresolved symbol fail here, where the check reports it, rather
            // than at some later call. RTLD_LOCAL keeps the module's symbols out of the lookups of
            // libraries loaded afterwards.
            library = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
           #endif
            check (library != nullptr, "the module loads: " + path);
        }

        // Unloading takes the plug-in's code away, so every object from the factory, and the
        // factory itself, has to be released by then. The nesting in main sees to that order.
        ~Module()
        {
           #if defined(_WIN32)
            if (library != nullptr)
                FreeLibrary (library);
           #else
            if (library != nullptr)
                dlclose (library);
           #endif
        }

        // Null means either that the library did not load or that the export is missing, so
        // callers need a single test for both.
        void* symbol (const char* name) const
        {
           #if defined(_WIN32)
            return library != nullptr ? reinterpret_cast<void*> (GetProcAddress (library, name)) : nullptr;
           #else
            return library != nullptr ? dlsym (library, name) : nullptr;
           #endif
        }

        // Looks for the exit export as well as the entry, so a module that could be entered but
        // not left is reported at once. Only the entry decides the result, and main calls leave
        // only when this returned true.
        bool enter()
        {
           #if defined(_WIN32)
            auto* entry = reinterpret_cast<bool (*)()> (symbol ("InitDll"));
            check (entry != nullptr && symbol ("ExitDll") != nullptr, "the module exports InitDll and ExitDll");
            return entry != nullptr && entry();
           #else
            auto* entry = reinterpret_cast<bool (*) (void*)> (symbol ("ModuleEntry"));
            check (entry != nullptr && symbol ("ModuleExit") != nullptr, "the module exports ModuleEntry and ModuleExit");
            // On Linux the entry call receives the handle that dlopen returned; the Windows entry
            // takes no argument.
            return entry != nullptr && entry (library);
           #endif
        }

        void leave()
        {
           #if defined(_WIN32)
            // A missing export is passed over here without a word, because enter has already
            // counted it as a failure.
            if (auto* exit = reinterpret_cast<bool (*)()> (symbol ("ExitDll")))
                check (exit(), "ExitDll succeeds");
           #else
            if (auto* exit = reinterpret_cast<bool (*)()> (symbol ("ModuleExit")))
                check (exit(), "ModuleExit succeeds");
           #endif
        }

       #if defined(_WIN32)
        /** The module's version resource, as Explorer's properties page reads it. */
        void checkVersionResource() const
        {
            char file[MAX_PATH] {};
            GetModuleFileNameA (library, file, MAX_PATH);
            DWORD ignored = 0;
            // The size comes back as 0 when there is no version resource. The vector is then
            // empty, and the check below stops before it asks for the data.
            std::vector<char> info (GetFileVersionInfoSizeA (file, &ignored));

            if (! check (! info.empty() && GetFileVersionInfoA (file, 0, (DWORD) info.size(), info.data()), "the module has a version resource"))
                return;

            VS_FIXEDFILEINFO* fixed = nullptr;
            UINT size = 0;
            if (check (VerQueryValueA (info.data(), "\\", (void**) &fixed, &size) && fixed != nullptr, "fixed version information"))
            {
                // Each 32-bit half packs two 16-bit numbers, the more significant one in the upper
                // bits. Version 1.2.3 would give 0x00010002 in the first half and 0x00030000 in
                // the second, whose lower 16 bits are the fourth number, 0.
                check (fixed->dwFileVersionMS == ((PELK_VERSION_MAJOR << 16) | PELK_VERSION_MINOR)
                           && fixed->dwFileVersionLS == (PELK_VERSION_PATCH << 16),
                       "file version " PELK_VERSION ".0");
                check (fixed->dwProductVersionMS == 0 && fixed->dwProductVersionLS == 0, "product version 0.0.0.0");
                check (fixed->dwFileOS == VOS_NT_WINDOWS32, "file OS Windows NT (" + std::to_string (fixed->dwFileOS) + ")");
                check (fixed->dwFileType == VFT_DLL, "file type DLL (" + std::to_string (fixed->dwFileType) + ")");
            }

            const std::pair<const char*, const char*> strings[] = {
                { "CompanyName", "Brosvendaker" }, { "FileDescription", "PELK" }, { "FileVersion", PELK_VERSION },
                { "ProductName", "PELK" },         { "ProductVersion", PELK_VERSION },
            };

            for (const auto& [name, expected] : strings)
            {
                char* value = nullptr;
                // The block name in the key is fixed, so strings stored under another language and
                // code page count as not found. On success value points into info, which therefore
                // has to live through the loop and is the only thing to free.
                const auto key = std::string ("\\StringFileInfo\\040904E4\\") + name;
                const bool found = VerQueryValueA (info.data(), key.c_str(), (void**) &value, &size) && value != nullptr;
                check (found && std::string (value) == expected, std::string ("version string ") + name + " " + quoted (found ? value : "(none)"));
            }
        }
       #endif

        // Passes on a reference that the caller has to release, as main does before leave. Null
        // when the export is missing.
        IPluginFactory* factory() const
        {
            // PLUGIN_API belongs in the pointer's type because it sets the calling convention on
            // Windows; a plain function pointer could call the export the wrong way.
            auto* get = reinterpret_cast<IPluginFactory* (PLUGIN_API*) ()> (symbol ("GetPluginFactory"));
            check (get != nullptr, "the module exports GetPluginFactory");
            return get != nullptr ? get() : nullptr;
        }

    private:
       #if defined(_WIN32)
        HMODULE library = nullptr;
       #else
        void* library = nullptr;
       #endif
    };

    //==========================================================================
    // What the module publishes, the same on every platform: the framework's
    // class identifiers derived from the maker's and the plug-in's codes.
    constexpr uint32 makerCode = 0x4276646b;  // 'Bvdk'
    constexpr uint32 pluginCode = 0x50656c6b; // 'Pelk'

    struct ClassFacts
    {
        TUID cid;
        const char* category;
    };

    // The order matters beyond the loop in checkFactory: componentClass refers to entry 0, and
    // Instance expects the component to name entry 1 as its controller.
    const ClassFacts expectedClasses[] = {
        { INLINE_UID (0xABCDEF01, 0x9182FAEB, makerCode, pluginCode), kVstAudioEffectClass },
        { INLINE_UID (0xABCDEF01, 0x1234ABCD, makerCode, pluginCode), kVstComponentControllerClass },
    };

    const TUID& componentClass = expectedClasses[0].cid;

    void checkFactory (IPluginFactory& factory)
    {
        PFactoryInfo info {};
        check (factory.getFactoryInfo (&info) == kResultOk, "getFactoryInfo");
        check (text (info.vendor) == "Brosvendaker", "factory vendor " + quoted (text (info.vendor)));
        check (text (info.url).empty() && text (info.email).empty(), "factory web address and e-mail empty");
        check (info.flags == PFactoryInfo::kUnicode, "factory flags " + std::to_string (info.flags));

        IPluginFactory2* factory2 = nullptr;
        // The second interface is needed for the longer class records with vendor, version and
        // sub-categories. The query adds a reference, which the release at the end of the method
        // gives back.
        check (factory.queryInterface (IPluginFactory2::iid, (void**) &factory2) == kResultOk && factory2 != nullptr, "IPluginFactory2");
        if (factory2 == nullptr)
            return;

        const int32 count = factory.countClasses();
        check (count == (int32) std::size (expectedClasses), "class count " + std::to_string (count));

        // Stops at the smaller of the two counts, so a wrong count, already reported above, cannot
        // lead to reading past the table or asking the factory for a class it does not have.
        for (int32 i = 0; i < std::min<int32> (count, (int32) std::size (expectedClasses)); ++i)
        {
            const auto& expected = expectedClasses[i];
            const auto where = "class " + std::to_string (i) + ": ";
            // Cleared anew for each class, so if getClassInfo2 fails, the checks after it see
            // empty fields and not those of the class before.
            PClassInfo2 c {};
            check (factory2->getClassInfo2 (i, &c) == kResultOk, where + "getClassInfo2");
            check (std::memcmp (c.cid, expected.cid, sizeof (TUID)) == 0, where + "identifier");
            check (text (c.category) == expected.category, where + "category " + quoted (text (c.category)));
            check (text (c.name) == "PELK", where + "name " + quoted (text (c.name)));
            check (c.cardinality == PClassInfo::kManyInstances, where + "cardinality");
            check (c.classFlags == 0, where + "class flags");
            check (text (c.subCategories) == "Fx|Dynamics", where + "sub-categories " + quoted (text (c.subCategories)));
            check (text (c.vendor) == "Brosvendaker", where + "vendor " + quoted (text (c.vendor)));
            check (text (c.version) == PELK_VERSION, where + "version " + quoted (text (c.version)));
            check (text (c.sdkVersion) == kVstVersionString, where + "SDK version " + quoted (text (c.sdkVersion)));
        }

       #if defined(_WIN32)
        // The identifier's bytes as a Windows host stores them.
        const unsigned char stored[16] = { 0x01, 0xEF, 0xCD, 0xAB, 0x82, 0x91, 0xEB, 0xFA, 'B', 'v', 'd', 'k', 'P', 'e', 'l', 'k' };
        // On Windows the first half of the identifier is stored as a GUID: 0xABCDEF01 as one
        // little-endian 32-bit number, giving 01 EF CD AB, and 0x9182FAEB as two 16-bit ones,
        // giving 82 91 and EB FA. The two codes keep their written order. A host compares these
        // raw bytes, so the layout counts as much as the numbers.
        check (std::memcmp (componentClass, stored, 16) == 0, "the component's identifier as stored on Windows");
       #endif

        factory2->release();
    }

    //==========================================================================
    /** One plug-in instance, component and controller connected as a host
        connects them. */
    struct Instance
    {
        // Each of the five pointers, when not null, holds one reference that the destructor gives
        // back. They stay null from the point where the constructor stops early.
        Vst::IComponent* component = nullptr;
        Vst::IAudioProcessor* processor = nullptr;
        Vst::IEditController* controller = nullptr;
        Vst::IConnectionPoint* componentPoint = nullptr;
        Vst::IConnectionPoint* controllerPoint = nullptr;
        // The plug-in keeps using host and handler until it is terminated. As members they are
        // destroyed only after the destructor's body has run, and that body does the terminating.
        HostApplication host;
        ComponentHandler handler;

        // Follows a host's order: create and initialise the component, do the same for the
        // controller it names, connect the two, then hand the state across. If either half cannot
        // be created the constructor returns early, so callers have to ask ready() before using
        // the instance.
        explicit Instance (IPluginFactory& factory)
        {
            if (! check (factory.createInstance (componentClass, Vst::IComponent::iid, (void**) &component) == kResultOk
                            && component != nullptr, "the component is created"))
                return;

            check (component->initialize (&host) == kResultOk, "the component initialises");
            check (component->queryInterface (Vst::IAudioProcessor::iid, (void**) &processor) == kResultOk, "the component is an audio processor");

            TUID controllerClass {};
            check (component->getControllerClassId (controllerClass) == kResultOk
                       && std::memcmp (controllerClass, expectedClasses[1].cid, sizeof (TUID)) == 0,
                   "the component names the controller class");

            // Created from the identifier the component just gave, not from the table, as a host
            // that knows nothing of the plug-in would do it.
            if (! check (factory.createInstance (controllerClass, Vst::IEditController::iid, (void**) &controller) == kResultOk
                             && controller != nullptr, "the controller is created"))
                return;

            check (controller->initialize (&host) == kResultOk, "the controller initialises");
            check (controller->setComponentHandler (&handler) == kResultOk, "the controller takes the component handler");

            component->queryInterface (Vst::IConnectionPoint::iid, (void**) &componentPoint);
            controller->queryInterface (Vst::IConnectionPoint::iid, (void**) &controllerPoint);
            if (check (componentPoint != nullptr && controllerPoint != nullptr, "both halves are connection points"))
            {
                // Each side is told of the other separately, since connect sets up one direction
                // only.
                check (componentPoint->connect (controllerPoint) == kResultOk, "component connects to controller");
                check (controllerPoint->connect (componentPoint) == kResultOk, "controller connects to component");
            }

            MemoryStream state;
            check (component->getState (&state) == kResultOk && ! state.bytes.empty(), "the component gives its state");
            // Writing left the position at the end of the stream; without the rewind the
            // controller would read 0 bytes.
            state.position = 0;
            // The framework's controller takes the values and answers "not implemented".
            const auto taken = controller->setComponentState (&state);
            check (taken == kResultOk || taken == kNotImplemented, "the controller takes the component's state");
        }

        // Undoes the constructor backwards: disconnect while both halves still live, give back the
        // extra interfaces, then terminate and release the controller and last the component. The
        // null tests let it clean up after a constructor that stopped half way.
        ~Instance()
        {
            if (componentPoint != nullptr && controllerPoint != nullptr)
            {
                componentPoint->disconnect (controllerPoint);
                controllerPoint->disconnect (componentPoint);
            }

            for (FUnknown* p : { (FUnknown*) componentPoint, (FUnknown*) controllerPoint, (FUnknown*) processor })
                if (p != nullptr)
                    p->release();

            if (controller != nullptr)
            {
                controller->terminate();
                controller->release();
            }

            if (component != nullptr)
            {
                component->terminate();
                component->release();
            }
        }

        // A processor implies a component, because it was queried from one. The connection points
        // are not part of the answer; their absence is only a failed check.
        bool ready() const { return processor != nullptr && controller != nullptr; }

        /** The controller's identifier for the parameter with this title. */
        Vst::ParamID parameter (const std::string& title) const
        {
            for (int32 i = 0; i < controller->getParameterCount(); ++i)
            {
                Vst::ParameterInfo info {};
                if (controller->getParameterInfo (i, info) == kResultOk && text (info.title) == title)
                    return info.id;
            }

            check (false, "a parameter titled " + quoted (title));
            return Vst::kNoParamId;
        }

        std::string valueText (Vst::ParamID id) const
        {
            Vst::String128 s {};
            controller->getParamStringByValue (id, controller->getParamNormalized (id), s);
            return text (s);
        }
    };

    //==========================================================================
    constexpr double pi = 3.14159265358979323846;
    constexpr double sampleRate = 48000.0;
    constexpr int32 blockSize = 512;

    using Channels = std::vector<std::vector<float>>;

    /** Runs the signal through in blocks; the parameter changes arrive with the first. */
    Channels process (Vst::IAudioProcessor& processor, const Channels& input, ParameterChanges& firstChanges)
    {
        const auto channels = input.size();
        const auto length = input[0].size();
        Channels output (channels, std::vector<float> (length, 0.0f));
        std::vector<float*> in (channels), out (channels);
        ParameterChanges none;
        bool processed = true;

        for (size_t start = 0; processed && start + (size_t) blockSize <= length; start += (size_t) blockSize)
        {
            for (size_t ch = 0; ch < channels; ++ch)
            {
                in[ch] = const_cast<float*> (input[ch].data()) + start;
                out[ch] = output[ch].data() + start;
            }

            // The changes go with the block at start 0 only; later blocks get an empty list, so
            // the value is sent once and has to hold by itself. The first failure ends the loop,
            // which gives one failed check instead of one per block.
            processed = processVst3Block (processor, in.data(), out.data(), (int) channels, blockSize, start == 0 ? &firstChanges : &none) == kResultOk;
        }

        check (processed, "every block processed");
        return output;
    }

    void checkLayouts (Vst::IAudioProcessor& processor)
    {
        struct Case
        {
            Vst::SpeakerArrangement in, out;
            bool accepted;
        };
        const Case cases[] = {
            { Vst::SpeakerArr::kMono, Vst::SpeakerArr::kStereo, false },
            { Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kMono, false },
            { Vst::SpeakerArr::k51, Vst::SpeakerArr::k51, false },
            { Vst::SpeakerArr::kMono, Vst::SpeakerArr::kMono, true },
            { Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo, true },
        };

        // A copy, not a reference, because setBusArrangements takes pointers to non-const
        // arrangements.
        for (auto c : cases)
        {
            const bool accepted = processor.setBusArrangements (&c.in, 1, &c.out, 1) == kResultTrue;
            check (accepted == c.accepted, "layout " + std::to_string (c.in) + " -> " + std::to_string (c.out)
                                               + (c.accepted ? " accepted" : " refused"));
        }

        check (processor.canProcessSampleSize (Vst::kSample32) == kResultTrue
                   && processor.canProcessSampleSize (Vst::kSample64) == kResultTrue,
               "single and double precision");
        check (processor.getTailSamples() == 0, "no tail");
    }

    /** An instance in the given layout at x4: a lone click comes out where the
        reported latency says, and loud noise pushed hard comes out finite and
        under the ceiling. */
    void runInLayout (IPluginFactory& factory, int channels)
    {
        const auto where = std::string (channels == 1 ? "mono: " : "stereo: ");
        Instance plugin (factory);
        if (! plugin.ready())
            return;

        // Comes before set-up and activation, since VST3 lets a host change bus arrangements only
        // while the component is inactive. The layout under test is set afterwards, so whatever
        // arrangement these trials leave behind does not matter.
        if (channels == 2)
            checkLayouts (*plugin.processor);

        Vst::SpeakerArrangement layout = channels == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo;
        if (! check (plugin.processor->setBusArrangements (&layout, 1, &layout, 1) == kResultTrue, where + "layout set"))
            return;

        Vst::SpeakerArrangement got = 0;
        check (plugin.processor->getBusArrangement (Vst::kOutput, 0, got) == kResultTrue && got == layout, where + "layout read back");

        const auto quality = plugin.parameter ("Calidad");
        const auto push = plugin.parameter ("Empuje");
        const auto ceiling = plugin.parameter ("Techo");
        // The defaults are verified because later steps rest on them: the printed latency is
        // labelled x4, and the peak is held against a ceiling of -0.1 dB.
        check (plugin.valueText (quality) == "x4", where + "quality " + quoted (plugin.valueText (quality)));
        check (plugin.valueText (ceiling) == "-0.1", where + "ceiling " + quoted (plugin.valueText (ceiling)));

        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
        // VST3 fixes this order: setup, buses, setActive, then setProcessing. The latency is read
        // after it, once the plug-in knows the rate and block size. The end of the method switches
        // off in reverse.
        check (plugin.processor->setupProcessing (setup) == kResultOk, where + "setupProcessing");
        plugin.component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        plugin.component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        check (plugin.component->setActive (true) == kResultOk, where + "setActive");
        check (plugin.processor->setProcessing (true) == kResultOk, where + "setProcessing");

        const auto latency = (int) plugin.processor->getLatencySamples();
        std::printf ("%slatency %d samples at x4, %.0f Hz\n", where.c_str(), latency, sampleRate);
        check (latency > 611, where + "latency beyond the limiter's own 611 samples");

        // A band-limited click at the settings as they come: the loudest
        // output sample is the click, delayed by the reported latency.
        constexpr int clickAt = 3000;
        // 40 blocks are 20480 samples, so a click at 3000 leaves 17480 for it to come out in. It
        // falls at offset 440 of the sixth block, not on a block's edge.
        Channels click ((size_t) channels, std::vector<float> (40 * blockSize, 0.0f));
        for (auto& ch : click)
            ch[clickAt] = 0.25f;

        ParameterChanges none;
        const auto heard = process (*plugin.processor, click, none);

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto& out = heard[(size_t) ch];
            // Compares magnitudes, so a click that comes out inverted is found too. With a latency
            // of 700 the peak has to be at sample 3700. Silence would give the first sample, a
            // delay of -3000, and fail.
            const auto loudest = std::max_element (out.begin(), out.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
            const auto delay = (int) (loudest - out.begin()) - clickAt;
            check (delay == latency, where + "channel " + std::to_string (ch) + ": the click comes out "
                                         + std::to_string (delay) + " samples late, " + std::to_string (latency) + " reported");
            check (std::abs (*loudest) > 0.15f, where + "the click comes through");
        }

        // Push all the way up (sent with the first block, as automation is):
        // loud noise and a sine with inter-sample peaks, then a second of quiet
        // noise. Every sample comes out finite and under the -0.1 dBFS ceiling,
        // and the quiet end comes out louder than it went in.
        ParameterChanges pushUp;
        pushUp.queues.resize (1);
        // One queue with the normalised value 1.0, the top of the parameter's range. The same
        // instance is used as for the click, so the push arrives while the plug-in is already
        // running.
        pushUp.queues[0].id = push;
        pushUp.queues[0].value = 1.0;

        // 300 blocks are 153600 samples, so the quiet part starts at 105600 and lasts one second
        // at 48 kHz. Before it, noise and sine take turns every 4000 samples: 0 to 3999 is noise,
        // 4000 to 7999 sine.
        constexpr size_t blocks = 300, length = blocks * blockSize, quietFrom = length - 48000;
        // The fixed seed gives the same noise on each run. The channels draw from it one after the
        // other, so in stereo left and right carry different noise.
        std::mt19937 rng (17);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        Channels loud ((size_t) channels, std::vector<float> (length));
        for (auto& ch : loud)
            for (size_t i = 0; i < length; ++i)
                ch[i] = i >= quietFrom ? 0.03f * dist (rng)
                      : (i / 4000) % 2 == 0 ? dist (rng)
                      : 0.9f * (float) std::sin (0.49 * pi * (double) i);

        const auto pushed = process (*plugin.processor, loud, pushUp);

        // The last half second, in and out in step.
        double quietIn = 0, quietOut = 0;
        // Starts half a second into the quiet part, which leaves the limiter time to let go after
        // the loud one. Each output sample is paired with the input sample one latency earlier;
        // for any latency up to 24000 that sample is quiet noise as well.
        for (size_t i = length - 24000; i < length; ++i)
        {
            quietIn += (double) loud[0][i - (size_t) latency] * loud[0][i - (size_t) latency];
            quietOut += (double) pushed[0][i] * pushed[0][i];
        }
        // A ratio of energies, hence 10 and not 20 times the logarithm. Both sums cover the same
        // number of samples, so no division by the count is needed. The 3 dB asked for is about
        // twice the energy.
        const double lift = 10.0 * std::log10 (quietOut / quietIn);
        std::printf ("%squiet noise %.1f dB louder at full push\n", where.c_str(), lift);
        check (lift > 3.0, where + "the push reached the plug-in");

        const double ceilingGain = std::pow (10.0, -0.1 / 20.0);
        bool finite = true;
        float peak = 0.0f;

        for (const auto& ch : pushed)
        {
            for (float x : ch)
            {
                // Finiteness is tracked apart from the peak because std::max keeps its first
                // argument when the second is NaN, so a NaN sample would leave no trace in peak.
                finite = finite && std::isfinite (x);
                peak = std::max (peak, std::abs (x));
            }
        }

        std::printf ("%speak %.6f at full push (ceiling %.6f)\n", where.c_str(), (double) peak, ceilingGain);
        check (finite, where + "every output sample finite");
        // The ceiling is about 0.98855 as a factor; the 1.0e-6 on top allows for rounding to
        // float.
        check (peak <= ceilingGain + 1.0e-6, where + "output under the ceiling");

        check (plugin.processor->setProcessing (false) == kResultOk, where + "setProcessing off");
        check (plugin.component->setActive (false) == kResultOk, where + "setActive off");
    }
}

namespace
{
    //==========================================================================
    /** The edits that reached the host, waited for: on Linux the framework
        hands them to its own message thread, so they may come a moment late. */
    std::vector<ComponentHandler::Edit> editsAfter (ComponentHandler& handler, size_t atLeast)
    {
        std::vector<ComponentHandler::Edit> all;

        for (int i = 0; i < 200 && all.size() < atLeast; ++i)
        {
            for (const auto& e : handler.taken())
                all.push_back (e);

            if (all.size() < atLeast)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        // One more sweep, for edits that came after the last round, so surplus ones end up in this
        // result and spoil the gesture test instead of leaking into the next.
        for (const auto& e : handler.taken())
            all.push_back (e);

        return all;
    }

    /** One gesture on one parameter: a begin, values, an end; the last value. */
    bool isOneGesture (const std::vector<ComponentHandler::Edit>& edits, Vst::ParamID id, double& last)
    {
        if (edits.size() < 3 || edits.front().kind != 'b' || edits.back().kind != 'e')
            return false;

        for (size_t i = 0; i < edits.size(); ++i)
        {
            const auto& e = edits[i];
            if (e.id != id || (i > 0 && i + 1 < edits.size() && e.kind != 'p'))
                return false;
            if (e.kind == 'p')
                last = e.value;
        }

        return true;
    }

    /** The mixer panel as REAPER meets it: found on the edit controller by its
        identifier, painted into the host's bitmap, and driven by the mouse. */
    void checkReaperPanel (IPluginFactory& factory)
    {
        Instance plugin (factory);
        if (! plugin.ready())
            return;

        ReaperEmbed* panel = nullptr;
        if (! check (plugin.controller->queryInterface (reaper_host::embedIid, (void**) &panel) == kResultOk && panel != nullptr,
                     "REAPER: the controller hands out the panel for REAPER's identifier"))
            return;

        const auto push = plugin.parameter ("Empuje");
        // Passes the draw info as an integer, as the message interface wants it. The same struct
        // carries the size for the paints and the pointer position and wheel for the mouse
        // messages, so each step below edits info first and then sends.
        const auto send = [panel] (int msg, intptr_t parm2, reaper_host::DrawInfo* info) { return panel->embed_message (msg, parm2, (intptr_t) info); };

        check (send (0, 0, nullptr) == 1, "REAPER: the panel says it is supported");
        // Message 1 goes before the first paint and message 2 after the last click, so the two
        // bracket all use of the panel.
        send (1, 0, nullptr);

        // Painted at 240 x 64, top-down and bottom-up alike, through the
        // bitmap's own slots only.
        reaper_host::DrawInfo info;
        info.width = 240;
        info.height = 64;
        reaper_host::Bitmap topDown (240, 64, false), bottomUp (240, 64, true);
        // Empties the log so that it holds only the calls made by the two paints below.
        reaper_host::bitmapCalls.clear();
        check (send (15, (intptr_t) &topDown, &info) == 1, "REAPER: a paint draws and returns 1");
        check (send (15, (intptr_t) &bottomUp, &info) == 1, "REAPER: a bottom-up paint draws and returns 1");

        const std::vector<std::string> allowed { "getBits", "getWidth", "getHeight", "getRowSpan", "isFlipped", "Extended" };
        // Starts as false when nothing was logged; otherwise a paint that never touched the bitmap
        // would pass the loop without a single call to judge.
        bool onlyAllowed = ! reaper_host::bitmapCalls.empty();
        for (const auto& c : reaper_host::bitmapCalls)
            onlyAllowed = onlyAllowed && std::find (allowed.begin(), allowed.end(), c) != allowed.end();
        check (onlyAllowed, "REAPER: only the bitmap's size, bits, row span, orientation and Extended are called, never a destructor");

        // Equality alone would also hold for two blank bitmaps, so varied demands at least one
        // pixel that differs from the corner.
        bool same = true, varied = false;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 240; ++x)
            {
                same = same && topDown.at (x, y) == bottomUp.at (x, y);
                varied = varied || topDown.at (x, y) != topDown.at (0, 0);
            }
        check (same && varied && (topDown.at (120, 32) >> 24) == 0xffu, "REAPER: both paints show the same opaque picture");

        info.flags = 1; // optional: nothing changed since the last paint
        check (send (15, (intptr_t) &topDown, &info) == 0, "REAPER: an optional paint with nothing changed returns 0");
        info.flags = 0;

        // Turns the normalised value into decibels: 0.25 times 18 is 4.5 dB. A plain product is
        // enough because the range starts at 0 dB.
        const double range = 18.0;
        editsAfter (plugin.handler, 0);

        // A drag on the knob (its face's centre at 33, 32): 50 pixels up are a
        // quarter of the range (200 pixels for all of it).
        info.mouse_x = 33;
        info.mouse_y = 32;
        check (send (0x201, 0, &info) == 0x1000001, "REAPER: a press on the knob is taken");
        // Two moves of 25 pixels each, from 32 to 7 to -18. The second ends above the panel's top
        // edge, so the drag has to go on outside it. In all 50 of 200 pixels, a quarter of 18 dB,
        // make the 4.5 dB, and the edits expected are b p p e.
        info.mouse_y = 7;
        send (0x200, 0, &info);
        info.mouse_y = -18;
        send (0x200, 0, &info);
        send (0x202, 0, &info);
        // Outside the range 0 to 1, so a value that was never filled in cannot pass for a real
        // one.
        double value = -1.0;
        check (isOneGesture (editsAfter (plugin.handler, 4), push, value) && std::abs (value * range - 4.5) < 0.05,
               "REAPER: a drag reaches the host as one gesture, +4.5 dB (" + std::to_string (value * range) + ")");

        // A wheel notch up: half a decibel more.
        info.mouse_y = 32;
        info.mousewheel_amt = 120;
        send (0x20A, 0, &info);
        info.mousewheel_amt = 0;
        // Kept because isOneGesture overwrites value; the wheel is judged by the difference. Half
        // a decibel is 0.5 / 18, about 0.028 of the normalised range.
        const double afterDrag = value;
        check (isOneGesture (editsAfter (plugin.handler, 3), push, value) && std::abs ((value - afterDrag) * range - 0.5) < 0.01,
               "REAPER: a wheel notch reaches the host as one gesture of +0.5 dB");

        // A double-click: back to the default, 0 dB.
        send (0x201, 0, &info);
        send (0x202, 0, &info);
        // A press and release without a move gives only b and e. They are drained here so that the
        // list taken next holds the double-click's gesture alone.
        editsAfter (plugin.handler, 2); // the first click's empty gesture
        send (0x203, 0, &info);
        send (0x202, 0, &info);
        // Compared exactly: 0 dB is the bottom of the range, so the normalised value has to be 0.0
        // itself.
        check (isOneGesture (editsAfter (plugin.handler, 3), push, value) && value == 0.0,
               "REAPER: a double-click on the knob returns it to 0 dB as one gesture");

        // A click beside the knob opens the plug-in's window through the host.
        reaper_host::shownWindows.clear();
        info.mouse_x = 150;
        send (0x201, 0, &info);
        send (0x202, 0, &info);
        // Comparing whole lists demands exactly one request to show a window, with these two
        // numbers; the list was cleared just before the click.
        check (reaper_host::shownWindows == std::vector<std::pair<int, int>> { { 1, 3 } }, "REAPER: a click beside the knob shows effect 1 of the track");
        check (editsAfter (plugin.handler, 0).empty(), "REAPER: nothing left half-done at the host");

        send (2, 0, nullptr);
        // Gives back the reference from queryInterface while the controller still exists; plugin's
        // destructor terminates and releases it on leaving the method.
        panel->release();
    }
}

// Exits with 2 for a wrong call, 1 when a check failed and 0 when all passed.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::printf ("usage: %s <PELK.vst3>\n", argv[0]);
        return 2;
    }

    {
        // The inner block ends the module's life before the totals are printed, so a crash while
        // unloading also shows as a missing last line.
        Module module (argv[1]);

       #if defined(_WIN32)
        module.checkVersionResource();
       #endif

        if (module.enter())
        {
            if (auto* factory = module.factory())
            {
                // Each run makes and destroys its own instance, so no state carries over from
                // stereo to mono to the panel. The factory is released only after them, then the
                // module is left, and last unloaded.
                checkFactory (*factory);
                runInLayout (*factory, 2);
                runInLayout (*factory, 1);
                checkReaperPanel (*factory);
                factory->release();
            }

            module.leave();
        }
        else
        {
            // leave is not called on this path, since the exit call pairs only with an entry that
            // succeeded.
            check (false, "the module's entry call succeeds");
        }
    }

    std::printf ("%d passed, %d failed\n", passed, failed);
    // Requires at least one passed check, so a run that tested nothing does not count as a
    // success.
    return failed == 0 && passed > 0 ? 0 : 1;
}
