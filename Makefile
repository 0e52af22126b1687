# A small front end over CMake for the usual targets:
#   make                      build qel in $(BUILD)
#   make install PREFIX=DIR   install it as DIR/bin/qel (default /usr/local)
#   make test                 the whole suite, normal and sanitizer builds
PREFIX ?= /usr/local
BUILD ?= build

all:
	bash scripts/build-release.sh $(BUILD)

install: all
	cmake --install $(BUILD) --prefix $(PREFIX)

test:
	bash scripts/test-all.sh

.PHONY: all install test
