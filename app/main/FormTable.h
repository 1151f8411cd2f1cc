#pragma once
// The program's one creation table of auto-created forms. Forms call each
// other while they are created, so each entry constructs its form, assigns
// the form's global and only then runs the form's create handler; later
// forms find the earlier ones through their globals. Destruction runs in
// reverse order, each form writing its own settings section first.
#include <functional>
#include <vector>

struct TFormEntry {
  const char* Name;
  std::function<void()> Create;   // construct, assign the global, FormCreate()
  std::function<void()> Destroy;  // FormDestroy(), clear the global, delete
};

// A form class T has a constructor without arguments (or with a parent
// defaulting to null), FormCreate() and FormDestroy().
template <class T>
TFormEntry MakeFormEntry(const char* name, T*& global) {
  T** slot = &global;
  return {name,
          [slot] {
            *slot = new T();
            (*slot)->FormCreate();
          },
          [slot] {
            T* form = *slot;
            if (!form) return;
            form->FormDestroy();
            *slot = nullptr;
            delete form;
          }};
}

// The entries in creation order.
const std::vector<TFormEntry>& AutoCreatedForms();
void CreateAutoForms();
// True from the end of CreateAutoForms until DestroyAutoForms begins: every
// auto-created form exists.
bool AutoFormsCreated();
// Reverse order of creation; forms never created are skipped.
void DestroyAutoForms();
