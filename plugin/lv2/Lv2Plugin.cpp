// The LV2 plug-in's entry point: the descriptor hosts find through lv2_descriptor.
#include "lv2/Lv2Instance.h"

#include <cstring>

namespace
{
lv2::Instance& instance (LV2_Handle h) { return *static_cast<lv2::Instance*> (h); }

LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features)
{
    // create() gives null when the host lacks urid:map, and release() then passes that null on,
    // which tells the host that instantiation failed. Otherwise the host owns the instance from
    // here until it calls cleanup, which deletes it.
    return lv2::Instance::create (rate, features).release();
}

void connectPort (LV2_Handle h, uint32_t port, void* data) { instance (h).connect (port, data); }
void activate (LV2_Handle h) { instance (h).activate(); }
void run (LV2_Handle h, uint32_t frames) { instance (h).run (frames); }
void deactivate (LV2_Handle h) { instance (h).deactivate(); }
void cleanup (LV2_Handle h) { delete static_cast<lv2::Instance*> (h); }

LV2_State_Status save (LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                       const LV2_Feature* const*)
{
    return instance (h).save (store, handle);
}

LV2_State_Status restore (LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
                          const LV2_Feature* const*)
{
    return instance (h).restore (retrieve, handle);
}

const void* extensionData (const char* uri)
{
    // Static because the host keeps using the returned pointer after this call has ended. Any URI
    // other than the state interface's gets null, meaning not supported.
    static const LV2_State_Interface state { save, restore };
    return std::strcmp (uri, LV2_STATE__interface) == 0 ? &state : nullptr;
}

const LV2_Descriptor descriptor { lv2::kPluginUri, instantiate, connectPort, activate, run,
                                  deactivate,       cleanup,     extensionData };
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    // Hosts ask for index 0, 1 and so on until they get null, so the null for index 1 ends the
    // list after one plug-in.
    return index == 0 ? &descriptor : nullptr;
}
