! bench-gfortran: the gfortran program of the data-set benchmark. It reads and
! writes the benchmark's data set with READ and WRITE statements under the
! formats of our routines (unformatted sequential for the binary file, with
! gfortran's 4-byte record markers), record by record as the routines do.
!   bench-gfortran WORK DIR NX NY REPS MIN_SECONDS
! prints one line "result key=value ..." like bench-peers.
program peer
  implicit none
  integer, parameter :: u = 10, max_reps = 1000
  character(len=512) :: work, dir, arg, path
  character(len=80) :: title1, title2, title3, fmt
  character(len=40) :: cap(6)
  integer :: nx, ny, n, reps, nreps, iflag
  logical :: reading, text, ok
  real(8) :: min_time
  real, allocatable :: x(:), y(:), dat(:), e(:)
  integer(8) :: ns(max_reps), start, t0, t1, rate

  call get_command_argument(1, work)
  call get_command_argument(2, dir)
  nx = int_arg(3)
  ny = int_arg(4)
  reps = min(max(int_arg(5), 1), max_reps)
  call get_command_argument(6, arg)
  read (arg, *) min_time
  n = nx*ny
  allocate (x(nx), y(ny), dat(n), e(n))
  x = 0
  y = 0
  dat = 0
  e = 0

  select case (trim(work))
  case ('read-text-1')
    reading = .true.; text = .true.; iflag = 1; path = trim(dir)//'/text1.txt'
  case ('read-text-2')
    reading = .true.; text = .true.; iflag = 2; path = trim(dir)//'/text2.txt'
  case ('read-binary-2')
    reading = .true.; text = .false.; iflag = 2; path = trim(dir)//'/binary2.dat'
  case ('read-binary-3')
    reading = .true.; text = .false.; iflag = 3; path = trim(dir)//'/binary3.dat'
  case ('write-text-2')
    reading = .false.; text = .true.; iflag = 2
  case ('write-binary-2')
    reading = .false.; text = .false.; iflag = 2
  case default
    write (0, '(A)') 'bench-gfortran: unknown work '//trim(work)
    stop 2
  end select
  if (.not. reading) then
    path = trim(dir)//'/out-'//trim(work)//'-gfortran'
    call load_values()
  end if

  call prepare()
  call run(ok)
  if (.not. ok) call fail('the warm-up run failed')
  nreps = 0
  call system_clock(start, rate)
  do
    call system_clock(t1)
    if (nreps >= reps .and. (real(t1 - start, 8)/real(rate, 8) >= min_time .or. &
                             nreps >= max_reps)) exit
    call prepare()
    call system_clock(t0)
    call run(ok)
    call system_clock(t1)
    if (.not. ok) call fail('a timed run failed')
    nreps = nreps + 1
    ns(nreps) = int(real(t1 - t0, 8)*1.0d9/real(rate, 8), 8)
  end do
  call report()

contains

  integer function int_arg(k)
    integer, intent(in) :: k
    character(len=32) :: a
    call get_command_argument(k, a)
    read (a, *) int_arg
  end function

  subroutine fail(what)
    character(len=*), intent(in) :: what
    write (0, '(A)') 'bench-gfortran: '//what
    stop 1
  end subroutine

  subroutine set_texts()
    title1 = 'Benchmark data set'
    title2 = 'First user record'
    title3 = 'Second user record'
    cap = [character(len=40) :: 'Column', 'mm', 'Row', 's', 'Value', 'counts']
  end subroutine

  ! values.bin: x, y, data and e as raw single-precision numbers.
  subroutine load_values()
    open (u, file=trim(dir)//'/values.bin', access='stream', form='unformatted', &
          status='old', action='read')
    read (u) x, y, dat, e
    close (u)
    call set_texts()
  end subroutine

  ! Before each run of a write: the output file is removed, untimed.
  subroutine prepare()
    logical :: exists
    if (reading) return
    inquire (file=trim(path), exist=exists)
    if (exists) then
      open (u, file=trim(path))
      close (u, status='delete')
    end if
  end subroutine

  subroutine run(ok)
    logical, intent(out) :: ok
    if (reading .and. text) then
      call read_text(ok)
    else if (reading) then
      call read_binary(ok)
    else if (text) then
      call write_text(ok)
    else
      call write_binary(ok)
    end if
  end subroutine

  ! The readers' scale rule: every value and error multiplied unless the
  ! scale is 1.
  subroutine scale_values(scale)
    real, intent(in) :: scale
    if (abs(scale - 1.0) > 1.0e-12) then
      dat = dat*scale
      e = e*scale
    end if
  end subroutine

  subroutine read_text(ok)
    logical, intent(out) :: ok
    integer :: i, ixcode, iycode, izcode, nuserecs, nxc, nyc, nxr, nyr, flag
    real :: scale
    open (u, file=trim(path), status='old', form='formatted', action='read')
    read (u, '(A80)') title1
    read (u, '(I3,2A40)') ixcode, cap(1), cap(2)
    read (u, '(I3,2A40)') iycode, cap(3), cap(4)
    read (u, '(I3,2A40)') izcode, cap(5), cap(6)
    read (u, '(I3,2A40)') nuserecs
    read (u, '(A80)') title2
    read (u, '(A80)') title3
    read (u, *) nxc
    ok = nxc == nx
    if (ok) read (u, *) (x(i), i=1, nxc)
    read (u, *) nyc
    ok = ok .and. nyc == ny
    if (ok) read (u, *) (y(i), i=1, nyc)
    read (u, *) nxr, nyr, scale
    read (u, '(I2,A)') flag, fmt
    ok = ok .and. nxr == nx .and. nyr == ny .and. flag == iflag .and. nuserecs == 2
    if (ok .and. flag == 1) then
      read (u, fmt) (dat(i), i=1, n)
      e = 0
    else if (ok) then
      read (u, fmt) (dat(i), e(i), i=1, n)
    end if
    if (ok) call scale_values(scale)
    close (u)
    ok = ok .and. ixcode == 1 .and. iycode == 2 .and. izcode == 3
  end subroutine

  subroutine read_binary(ok)
    logical, intent(out) :: ok
    integer :: i, ixcode, iycode, izcode, nuserecs, nxc, nyc, nxr, nyr, flag
    real :: scale
    open (u, file=trim(path), status='old', form='unformatted', access='sequential', &
          action='read')
    read (u) title1
    read (u) ixcode, cap(1), cap(2)
    read (u) iycode, cap(3), cap(4)
    read (u) izcode, cap(5), cap(6)
    read (u) nuserecs
    read (u) title2
    read (u) title3
    read (u) nxc
    ok = nxc == nx
    if (ok) read (u) (x(i), i=1, nxc)
    read (u) nyc
    ok = ok .and. nyc == ny
    if (ok) read (u) (y(i), i=1, nyc)
    read (u) nxr, nyr, scale
    read (u) flag, fmt
    ok = ok .and. nxr == nx .and. nyr == ny .and. flag == iflag .and. nuserecs == 2
    if (ok .and. flag == 2) then
      read (u) (dat(i), e(i), i=1, n)
    else if (ok) then
      read (u) (dat(i), i=1, n)
      read (u) (e(i), i=1, n)
    end if
    if (ok) call scale_values(scale)
    close (u)
    ok = ok .and. ixcode == 1 .and. iycode == 2 .and. izcode == 3
  end subroutine

  subroutine write_text(ok)
    logical, intent(out) :: ok
    integer :: i
    real :: scale
    scale = 2.0
    open (u, file=trim(path), status='new', form='formatted', action='write')
    write (u, '(A80)') title1
    write (u, '(I3,2A40)') 1, cap(1), cap(2)
    write (u, '(I3,2A40)') 2, cap(3), cap(4)
    write (u, '(I3,2A40)') 3, cap(5), cap(6)
    write (u, '(I3,2A40)') 2
    write (u, '(A80)') title2
    write (u, '(A80)') title3
    write (u, '(I5)') nx
    write (u, '(1P,8E14.6)') (x(i), i=1, nx)
    write (u, '(I5)') ny
    write (u, '(1P,8E14.6)') (y(i), i=1, ny)
    write (u, '(2I6,1P,E20.12)') nx, ny, scale
    fmt = '(1P8E12.4)'
    write (u, '(I2,A)') iflag, fmt(1:10)
    write (u, fmt) (dat(i), e(i), i=1, n)
    close (u)
    ok = .true.
  end subroutine

  subroutine write_binary(ok)
    logical, intent(out) :: ok
    integer :: i
    real :: scale
    scale = 2.0
    open (u, file=trim(path), status='new', form='unformatted', access='sequential', &
          action='write')
    write (u) title1
    write (u) 1, cap(1), cap(2)
    write (u) 2, cap(3), cap(4)
    write (u) 3, cap(5), cap(6)
    write (u) 2
    write (u) title2
    write (u) title3
    write (u) nx
    write (u) (x(i), i=1, nx)
    write (u) ny
    write (u) (y(i), i=1, ny)
    write (u) nx, ny, scale
    fmt = '(*)'
    write (u) iflag, fmt
    write (u) (dat(i), e(i), i=1, n)
    close (u)
    ok = .true.
  end subroutine

  ! A sum and a position-weighted hash of the 32-bit patterns of data(1..n)
  ! then e(1..n), as bench-peers computes them.
  function checksum() result(text)
    character(len=64) :: text
    integer(8) :: s1, s2, b
    integer :: i
    s1 = 0
    s2 = 0
    do i = 1, 2*n
      if (i <= n) then
        b = int(transfer(dat(i), 0), 8)
      else
        b = int(transfer(e(i - n), 0), 8)
      end if
      if (b < 0) b = b + 4294967296_8
      s1 = s1 + b
      s2 = mod(s2*31_8 + b, 2147483647_8)
    end do
    write (text, '(I0,A,I0)') s1, '.', s2
  end function

  ! The peak resident memory of this process (VmHWM), in KiB; -1 if unknown.
  integer function peak_kib()
    character(len=256) :: line
    integer :: ios, s
    peak_kib = -1
    open (newunit=s, file='/proc/self/status', status='old', action='read', iostat=ios)
    if (ios /= 0) return
    do
      read (s, '(A)', iostat=ios) line
      if (ios /= 0) exit
      if (line(1:6) == 'VmHWM:') then
        read (line(7:), *, iostat=ios) peak_kib
        exit
      end if
    end do
    close (s)
  end function

  subroutine report()
    integer :: i, j
    integer(8) :: t, median
    character(len=64) :: sum
    character(len=32) :: a, b, c, d, p
    do i = 2, nreps
      t = ns(i)
      j = i - 1
      do while (j >= 1)
        if (ns(j) <= t) exit
        ns(j + 1) = ns(j)
        j = j - 1
      end do
      ns(j + 1) = t
    end do
    if (mod(nreps, 2) == 1) then
      median = ns(nreps/2 + 1)
    else
      median = (ns(nreps/2) + ns(nreps/2 + 1))/2
    end if
    sum = '-'
    if (reading) sum = checksum()
    write (a, '(I0)') n
    write (b, '(I0)') nreps
    write (c, '(I0)') median
    write (d, '(I0)') ns(1)
    write (p, '(I0)') peak_kib()
    write (*, '(A)') 'result program=gfortran work='//trim(work)//' cells='//trim(a)// &
      ' reps='//trim(b)//' median_ns='//trim(c)//' min_ns='//trim(d)//' checksum='// &
      trim(sum)//' allocs=-1 alloc_bytes=-1 unit_allocs=-1 unit_alloc_bytes=-1 peak_kib='//trim(p)
  end subroutine

end program
