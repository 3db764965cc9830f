#!/usr/bin/env python3
"""Puts bytes into a terminal's input as if the terminal had sent them (its
replies, a key typed), one byte at a time with TIOCSTI, whatever reads the
terminal's other side. Usage: tty_input.py TTY BYTES (root, or the terminal's
owner with it as the controlling terminal).
"""
import fcntl
import os
import sys
import termios

fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
for byte in os.fsencode(sys.argv[2]):
    fcntl.ioctl(fd, termios.TIOCSTI, bytes([byte]))
os.close(fd)
