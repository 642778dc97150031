#pragma once
// Tests reach a screen's parts by the object names the screen gives them, so
// a class's header shows only what its callers use. A part that is missing,
// or whose name is given twice under the one parent, fails the test where it
// is asked for instead of leaving a null pointer to crash on later.
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <QObject>
#include <QString>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

template <class T>
std::string childTypeName() {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status),
                                              std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(typeid(T).name());
}

template <class T>
T* child(const QObject* parent, const char* name) {
  std::vector<T*> found;
  if (parent) {
    for (QObject* o : parent->findChildren<QObject*>(QString::fromLatin1(name)))
      if (auto* t = dynamic_cast<T*>(o)) found.push_back(t);
  }
  if (found.size() == 1) return found.front();
  const std::string message = std::string(found.empty() ? "no " : "more than one ") + childTypeName<T>() + " named \"" +
                              name + "\" under " +
                              (parent ? parent->metaObject()->className() : std::string("a null parent"));
  ADD_FAILURE() << message;
  throw std::logic_error(message);
}

template <class T>
T* child(const QObject& parent, const char* name) {
  return child<T>(&parent, name);
}

template <class T, class P>
T* child(const std::unique_ptr<P>& parent, const char* name) {
  return child<T>(parent.get(), name);
}
