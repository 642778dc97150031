#pragma once
// Tests reach a screen's parts by the object names the screen gives them, so
// a class's header shows only what its callers use. A part that is missing,
// or whose name is given twice under the one parent, fails the test where it
// is asked for instead of leaving a null pointer to crash on later.
#include <gtest/gtest.h>

#include <QObject>
#include <QString>

#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

template <class T>
T* child(const QObject* parent, const char* name) {
  std::vector<T*> found;
  if (parent) {
    for (QObject* o : parent->findChildren<QObject*>(QString::fromLatin1(name)))
      if (auto* t = dynamic_cast<T*>(o)) found.push_back(t);
  }
  if (found.size() == 1) return found.front();
  const std::string message = std::string(found.empty() ? "no " : "more than one ") + typeid(T).name() + " named \"" +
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
