/*
 * Makes each GTK function the backend names resolve at its first call instead of when the program
 * loads, when TEKRA_GTK_AT_FIRST_CALL is set. TEKRA_GTK_FUNCTIONS expands through TEKRA_GTK_ENTRY
 * into one assembly entry per function: a jump through a writable slot whose first target is a
 * small stub for that function. The stub hands the slot and the function's name to the shared
 * tekra_gtk_bind_and_go. That routine keeps the caller's argument registers, calls TekraGtkBind to
 * load the library through LoadGtk and look the name up, then jumps to the result. Because
 * TekraGtkBind has already written that address into the slot, later calls go straight to GTK.
 * Without the switch, GTK is linked normally and LoadGtk only reports success.
 */
#include "platform/gtk/gtklibrary.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/os/module.h"

#if TEKRA_GTK_AT_FIRST_CALL

// The GTK functions the backend calls, each given an entry of its own below.
#define TEKRA_GTK_FUNCTIONS(F)                          \
    F(atk_object_set_name)                              \
    F(g_free)                                           \
    F(g_main_context_iteration)                         \
    F(g_markup_escape_text)                             \
    F(g_object_get_data)                                \
    F(g_object_ref)                                     \
    F(g_object_ref_sink)                                \
    F(g_object_set)                                     \
    F(g_object_set_data)                                \
    F(g_object_unref)                                   \
    F(g_signal_connect_data)                            \
    F(g_signal_stop_emission_by_name)                   \
    F(g_type_check_instance_cast)                       \
    F(g_type_check_instance_is_a)                       \
    F(g_utf8_strlen)                                    \
    F(gdk_display_get_default)                          \
    F(gdk_display_get_monitor)                          \
    F(gdk_display_get_n_monitors)                       \
    F(gdk_display_get_primary_monitor)                  \
    F(gdk_event_copy)                                   \
    F(gdk_event_free)                                   \
    F(gdk_keyval_to_lower)                              \
    F(gdk_keyval_to_unicode)                            \
    F(gdk_monitor_get_workarea)                         \
    F(gdk_screen_get_default)                           \
    F(gdk_window_get_origin)                            \
    F(gdk_window_get_type)                              \
    F(gdk_x11_window_get_type)                          \
    F(gdk_x11_window_get_xid)                           \
    F(gtk_adjustment_get_lower)                         \
    F(gtk_adjustment_get_page_increment)                \
    F(gtk_adjustment_get_page_size)                     \
    F(gtk_adjustment_get_upper)                         \
    F(gtk_adjustment_get_value)                         \
    F(gtk_adjustment_set_value)                         \
    F(gtk_bin_get_child)                                \
    F(gtk_bin_get_type)                                 \
    F(gtk_box_get_type)                                 \
    F(gtk_box_new)                                      \
    F(gtk_box_pack_end)                                 \
    F(gtk_box_pack_start)                               \
    F(gtk_button_get_label)                             \
    F(gtk_button_get_type)                              \
    F(gtk_button_new_with_mnemonic)                     \
    F(gtk_button_set_label)                             \
    F(gtk_cell_renderer_text_new)                       \
    F(gtk_check_button_new_with_mnemonic)               \
    F(gtk_combo_box_get_active)                         \
    F(gtk_combo_box_get_type)                           \
    F(gtk_combo_box_set_active)                         \
    F(gtk_combo_box_text_append_text)                   \
    F(gtk_combo_box_text_get_type)                      \
    F(gtk_combo_box_text_new)                           \
    F(gtk_combo_box_text_new_with_entry)                \
    F(gtk_combo_box_text_remove_all)                    \
    F(gtk_container_add)                                \
    F(gtk_container_check_resize)                       \
    F(gtk_container_get_type)                           \
    F(gtk_container_set_border_width)                   \
    F(gtk_css_provider_load_from_data)                  \
    F(gtk_css_provider_new)                             \
    F(gtk_dialog_add_button)                            \
    F(gtk_dialog_get_content_area)                      \
    F(gtk_dialog_get_type)                              \
    F(gtk_dialog_get_widget_for_response)               \
    F(gtk_dialog_new_with_buttons)                      \
    F(gtk_dialog_set_default_response)                  \
    F(gtk_dialog_set_response_sensitive)                \
    F(gtk_drawing_area_new)                             \
    F(gtk_editable_get_type)                            \
    F(gtk_editable_set_editable)                        \
    F(gtk_entry_get_layout)                             \
    F(gtk_entry_get_text)                               \
    F(gtk_entry_get_text_area)                          \
    F(gtk_entry_get_type)                               \
    F(gtk_entry_new)                                    \
    F(gtk_entry_set_activates_default)                  \
    F(gtk_entry_set_input_hints)                        \
    F(gtk_entry_set_input_purpose)                      \
    F(gtk_entry_set_max_length)                         \
    F(gtk_entry_set_text)                               \
    F(gtk_entry_set_visibility)                         \
    F(gtk_entry_set_width_chars)                        \
    F(gtk_file_chooser_add_filter)                      \
    F(gtk_file_chooser_dialog_new)                      \
    F(gtk_file_chooser_get_filename)                    \
    F(gtk_file_chooser_get_type)                        \
    F(gtk_file_chooser_set_current_folder)              \
    F(gtk_file_chooser_set_current_name)                \
    F(gtk_file_filter_add_pattern)                      \
    F(gtk_file_filter_new)                              \
    F(gtk_file_filter_set_name)                         \
    F(gtk_fixed_get_type)                               \
    F(gtk_fixed_move)                                   \
    F(gtk_fixed_new)                                    \
    F(gtk_fixed_put)                                    \
    F(gtk_frame_get_label_widget)                       \
    F(gtk_frame_get_type)                               \
    F(gtk_frame_new)                                    \
    F(gtk_frame_set_label)                              \
    F(gtk_grid_attach)                                  \
    F(gtk_grid_get_type)                                \
    F(gtk_grid_new)                                     \
    F(gtk_grid_set_column_spacing)                      \
    F(gtk_grid_set_row_spacing)                         \
    F(gtk_init_check)                                   \
    F(gtk_label_get_layout)                             \
    F(gtk_label_get_text)                               \
    F(gtk_label_get_type)                               \
    F(gtk_label_new)                                    \
    F(gtk_label_new_with_mnemonic)                      \
    F(gtk_label_set_line_wrap)                          \
    F(gtk_label_set_markup)                             \
    F(gtk_label_set_markup_with_mnemonic)               \
    F(gtk_label_set_max_width_chars)                    \
    F(gtk_label_set_mnemonic_widget)                    \
    F(gtk_label_set_width_chars)                        \
    F(gtk_label_set_xalign)                             \
    F(gtk_list_store_append)                            \
    F(gtk_list_store_clear)                             \
    F(gtk_list_store_insert_with_values)                \
    F(gtk_list_store_new)                               \
    F(gtk_list_store_newv)                              \
    F(gtk_list_store_set)                               \
    F(gtk_main_do_event)                                \
    F(gtk_message_dialog_new)                           \
    F(gtk_progress_bar_get_type)                        \
    F(gtk_progress_bar_new)                             \
    F(gtk_progress_bar_set_fraction)                    \
    F(gtk_radio_button_get_type)                        \
    F(gtk_radio_button_join_group)                      \
    F(gtk_radio_button_new)                             \
    F(gtk_radio_button_new_with_mnemonic)               \
    F(gtk_scrolled_window_get_hadjustment)              \
    F(gtk_scrolled_window_get_hscrollbar)               \
    F(gtk_scrolled_window_get_type)                     \
    F(gtk_scrolled_window_get_vadjustment)              \
    F(gtk_scrolled_window_get_vscrollbar)               \
    F(gtk_scrolled_window_new)                          \
    F(gtk_scrolled_window_set_max_content_height)       \
    F(gtk_scrolled_window_set_max_content_width)        \
    F(gtk_scrolled_window_set_overlay_scrolling)        \
    F(gtk_scrolled_window_set_policy)                   \
    F(gtk_scrolled_window_set_propagate_natural_height) \
    F(gtk_scrolled_window_set_propagate_natural_width)  \
    F(gtk_scrolled_window_set_shadow_type)              \
    F(gtk_spin_button_get_type)                         \
    F(gtk_spin_button_get_value_as_int)                 \
    F(gtk_spin_button_new_with_range)                   \
    F(gtk_spin_button_set_value)                        \
    F(gtk_style_context_add_class)                      \
    F(gtk_style_context_add_provider_for_screen)        \
    F(gtk_style_context_remove_class)                   \
    F(gtk_style_provider_get_type)                      \
    F(gtk_text_buffer_get_bounds)                       \
    F(gtk_text_buffer_get_text)                         \
    F(gtk_text_buffer_set_text)                         \
    F(gtk_text_view_get_buffer)                         \
    F(gtk_text_view_get_cursor_visible)                 \
    F(gtk_text_view_get_type)                           \
    F(gtk_text_view_new)                                \
    F(gtk_text_view_set_cursor_visible)                 \
    F(gtk_text_view_set_editable)                       \
    F(gtk_text_view_set_wrap_mode)                      \
    F(gtk_toggle_button_get_active)                     \
    F(gtk_toggle_button_get_type)                       \
    F(gtk_toggle_button_set_active)                     \
    F(gtk_toggle_button_set_inconsistent)               \
    F(gtk_tree_model_get_path)                          \
    F(gtk_tree_model_get_type)                          \
    F(gtk_tree_model_iter_nth_child)                    \
    F(gtk_tree_path_free)                               \
    F(gtk_tree_path_get_indices)                        \
    F(gtk_tree_path_new_from_indices)                   \
    F(gtk_tree_selection_get_selected)                  \
    F(gtk_tree_selection_select_path)                   \
    F(gtk_tree_selection_unselect_all)                  \
    F(gtk_tree_view_append_column)                      \
    F(gtk_tree_view_column_new_with_attributes)         \
    F(gtk_tree_view_column_set_alignment)               \
    F(gtk_tree_view_column_set_min_width)               \
    F(gtk_tree_view_column_set_resizable)               \
    F(gtk_tree_view_get_column)                         \
    F(gtk_tree_view_get_selection)                      \
    F(gtk_tree_view_get_type)                           \
    F(gtk_tree_view_new)                                \
    F(gtk_tree_view_remove_column)                      \
    F(gtk_tree_view_set_headers_visible)                \
    F(gtk_tree_view_set_model)                          \
    F(gtk_true)                                         \
    F(gtk_widget_add_events)                            \
    F(gtk_widget_child_focus)                           \
    F(gtk_widget_destroy)                               \
    F(gtk_widget_get_accessible)                        \
    F(gtk_widget_get_allocated_height)                  \
    F(gtk_widget_get_allocated_width)                   \
    F(gtk_widget_get_can_default)                       \
    F(gtk_widget_get_can_focus)                         \
    F(gtk_widget_get_child_visible)                     \
    F(gtk_widget_get_mapped)                            \
    F(gtk_widget_get_parent)                            \
    F(gtk_widget_get_sensitive)                         \
    F(gtk_widget_get_preferred_height)                  \
    F(gtk_widget_get_style_context)                     \
    F(gtk_widget_get_toplevel)                          \
    F(gtk_widget_get_type)                              \
    F(gtk_widget_get_visible)                           \
    F(gtk_widget_get_window)                            \
    F(gtk_widget_grab_focus)                            \
    F(gtk_widget_has_default)                           \
    F(gtk_widget_has_focus)                             \
    F(gtk_widget_is_ancestor)                           \
    F(gtk_widget_is_focus)                              \
    F(gtk_widget_is_visible)                            \
    F(gtk_widget_queue_draw)                            \
    F(gtk_widget_set_can_default)                       \
    F(gtk_widget_set_can_focus)                         \
    F(gtk_widget_set_halign)                            \
    F(gtk_widget_set_hexpand)                           \
    F(gtk_widget_set_sensitive)                         \
    F(gtk_widget_set_size_request)                      \
    F(gtk_widget_set_tooltip_text)                      \
    F(gtk_widget_set_valign)                            \
    F(gtk_widget_set_vexpand)                           \
    F(gtk_widget_set_visible)                           \
    F(gtk_widget_show_all)                              \
    F(gtk_widget_translate_coordinates)                 \
    F(gtk_window_get_default_widget)                    \
    F(gtk_window_get_focus)                             \
    F(gtk_window_get_focus_visible)                     \
    F(gtk_window_get_mnemonics_visible)                 \
    F(gtk_window_get_position)                          \
    F(gtk_window_get_size)                              \
    F(gtk_window_get_title)                             \
    F(gtk_window_get_transient_for)                     \
    F(gtk_window_get_type)                              \
    F(gtk_window_move)                                  \
    F(gtk_window_new)                                   \
    F(gtk_window_resize)                                \
    F(gtk_window_set_default)                           \
    F(gtk_window_set_default_size)                      \
    F(gtk_window_set_focus_visible)                     \
    F(gtk_window_set_mnemonics_visible)                 \
    F(gtk_window_set_modal)                             \
    F(gtk_window_set_position)                          \
    F(gtk_window_set_resizable)                         \
    F(gtk_window_set_title)                             \
    F(gtk_window_set_transient_for)                     \
    F(pango_layout_get_pixel_size)                      \
    F(pango_layout_is_ellipsized)

namespace platform {

namespace {

// The soname carries the major version, so only a GTK 3 library is opened; TekraGtkBind also puts
// this name in its message when a symbol is absent.
constexpr char kGtkLibrary[] = "libgtk-3.so.0";

// The outcome of the single load attempt, built once by Gtk() and only read afterwards, by every
// thread and every entry.
struct Loaded {
    // Null when loading failed; otherwise the handle that every LibrarySymbol lookup in
    // TekraGtkBind uses.
    void* library = nullptr;
    // Read only when library is null, so whatever LoadLibrary leaves here after a success goes
    // unused.
    std::string error;
};

// Loaded once, on the first call of any thread; never unloaded.
const Loaded& Gtk() {
    // A function-local static, so the language runs the lambda exactly once and makes concurrent
    // first callers wait for it to finish. A failed load is kept as well: later calls see the same
    // null handle and message, and loading is never tried again.
    static const Loaded loaded = [] {
        Loaded made;
        // The loader's message lands in made.error, which LoadGtk and TekraGtkBind pass on word
        // for word.
        made.library = LoadLibrary(kGtkLibrary, made.error);
        return made;
    }();
    return loaded;
}

}  // namespace

// Forces the load if no call has done it yet, and reports the cached outcome. error is written
// only on failure, so a caller's string is untouched on success. Since the outcome is fixed at the
// first call, a process that failed once gets the same message from every later call.
bool LoadGtk(std::string& error) {
    const Loaded& gtk = Gtk();
    // The stored message is copied, so every caller that fails gets its own copy of the loader's
    // words.
    if (gtk.library == nullptr) error = gtk.error;
    return gtk.library != nullptr;
}

}  // namespace platform

// The first call of a GTK function: its entry's slot is bound to the real
// function, which the caller's call then reaches with its arguments as they
// were.
extern "C" __attribute__((used)) void* TekraGtkBind(void** slot, const char* name) {
    // Collects whichever failure comes first: the loader's message when the library cannot be
    // opened, or a message naming the library and the missing symbol.
    std::string error;
    // Stays null unless both the load and the lookup succeed; that null is the single test for
    // failure below.
    void* function = nullptr;
    // Loads on the first binding of any entry, so the library opens at the first GTK call of the
    // process rather than at start-up.
    if (platform::LoadGtk(error)) {
        // name is the entry's .rodata string, spelled exactly as the identifier in
        // TEKRA_GTK_FUNCTIONS, so the lookup asks for the same C symbol the backend called.
        function = platform::LibrarySymbol(platform::Gtk().library, name);
        // For an absent symbol the message reads "libgtk-3.so.0 has no" followed by the function's
        // name.
        if (function == nullptr) error = std::string(platform::kGtkLibrary) + " has no " + name;
    }
    // A caller that believes it is calling GTK directly cannot be handed an error. Failure
    // therefore prints the wanted function and the reason on standard error and ends the process.
    // LoadGtk lets callers test beforehand and avoid reaching this point.
    if (function == nullptr) {
        std::fprintf(stderr, "GTK cannot be used (%s): %s\n", name, error.c_str());
        std::abort();
    }
    // A release store, so that a thread later jumping through the slot sees the finished address.
    // Two threads reaching an unbound entry at once both run the binder, and each stores the
    // address it found.
    __atomic_store_n(slot, function, __ATOMIC_RELEASE);
    // The address goes back in %rax, where tekra_gtk_bind_and_go picks it up to jump to.
    return function;
}

// Each function's entry (x86-64): a jump through its slot, which starts out
// at its binder. The binder passes the slot and the name to TekraGtkBind with
// the caller's argument registers kept (the vector ones too, with %al, for
// the functions of variable arguments) and jumps to what it bound.
#define TEKRA_GTK_ENTRY(name)                               \
    ".globl " #name                                         \
    "\n"                                                    \
    ".hidden " #name                                        \
    "\n"                                                    \
    ".type " #name ", @function\n" #name                    \
    ":\n"                                                   \
    "    jmp *tekra_gtk_slot_" #name                        \
    "(%rip)\n"                                              \
    ".size " #name ", . - " #name                           \
    "\n"                                                    \
    "tekra_gtk_bind_" #name                                 \
    ":\n"                                                   \
    "    leaq tekra_gtk_slot_" #name                        \
    "(%rip), %r11\n"                                        \
    "    leaq tekra_gtk_name_" #name                        \
    "(%rip), %r10\n"                                        \
    "    jmp tekra_gtk_bind_and_go\n"                       \
    ".pushsection .data\n"                                  \
    ".balign 8\n"                                           \
    "tekra_gtk_slot_" #name ": .quad tekra_gtk_bind_" #name \
    "\n"                                                    \
    ".popsection\n"                                         \
    ".pushsection .rodata\n"                                \
    "tekra_gtk_name_" #name ": .asciz \"" #name             \
    "\"\n"                                                  \
    ".popsection\n"

// Stands between the caller's call and GTK, so the argument registers must reach the real function
// unchanged. %rdi to %r9, %rax (whose %al tells a variadic callee how many vector registers hold
// arguments) and %xmm0 to %xmm7 are saved, then restored after TekraGtkBind. The stubs pass the
// slot in %r11 and the name in %r10, which carry no arguments. At entry %rsp sits 8 past a 16-byte
// boundary; pushing %rbp aligns it, the seven further pushes take 56 bytes and 136 more make 192,
// so the call is aligned. The final jump, not a call, lets GTK return straight to the original
// caller.
asm(".text\n"
    "tekra_gtk_bind_and_go:\n"
    "    pushq %rbp\n"
    "    movq %rsp, %rbp\n"
    "    pushq %rdi\n"
    "    pushq %rsi\n"
    "    pushq %rdx\n"
    "    pushq %rcx\n"
    "    pushq %r8\n"
    "    pushq %r9\n"
    "    pushq %rax\n"
    "    subq $136, %rsp\n"
    "    movdqu %xmm0, 0(%rsp)\n"
    "    movdqu %xmm1, 16(%rsp)\n"
    "    movdqu %xmm2, 32(%rsp)\n"
    "    movdqu %xmm3, 48(%rsp)\n"
    "    movdqu %xmm4, 64(%rsp)\n"
    "    movdqu %xmm5, 80(%rsp)\n"
    "    movdqu %xmm6, 96(%rsp)\n"
    "    movdqu %xmm7, 112(%rsp)\n"
    "    movq %r11, %rdi\n"
    "    movq %r10, %rsi\n"
    "    call TekraGtkBind\n"
    "    movq %rax, %r11\n"
    "    movdqu 0(%rsp), %xmm0\n"
    "    movdqu 16(%rsp), %xmm1\n"
    "    movdqu 32(%rsp), %xmm2\n"
    "    movdqu 48(%rsp), %xmm3\n"
    "    movdqu 64(%rsp), %xmm4\n"
    "    movdqu 80(%rsp), %xmm5\n"
    "    movdqu 96(%rsp), %xmm6\n"
    "    movdqu 112(%rsp), %xmm7\n"
    "    addq $136, %rsp\n"
    "    popq %rax\n"
    "    popq %r9\n"
    "    popq %r8\n"
    "    popq %rcx\n"
    "    popq %rdx\n"
    "    popq %rsi\n"
    "    popq %rdi\n"
    "    popq %rbp\n"
    "    jmp *%r11\n" TEKRA_GTK_FUNCTIONS(TEKRA_GTK_ENTRY));

#else  // GTK is linked

namespace platform {

// With GTK linked, the dynamic loader opened it along with the program, so there is nothing to
// load and error is never written.
bool LoadGtk(std::string&) {
    return true;
}

}  // namespace platform

#endif
